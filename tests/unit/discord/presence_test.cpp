/*
 * Checks Discord rich presence end to end against a fake IPC peer that listens in a temporary
 * socket directory. The fixture wires fakes into `DiscordRpc`: a process list that decides the
 * game, a step ticker that releases the worker's rounds, a manual runtime that holds the queued
 * image check, and an image probe that answers from `available`. Each test drives start, update,
 * clear or stop and compares the frames the peer received byte for byte. Where it matters, it also
 * checks the generation counter, `started_at_ms`, `connected_app_id` and the number of live
 * workers. The last two tests call `build_activity` and `encode_path_segment` directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "discord/discord_rpc.h"
#include "discord/presence_updates.h"
#include "fakes/discord_ipc_peer.h"
#include "support/fake_app.h"
#include "unit/discord/discord_fakes.h"

namespace zorvo {
namespace {

using testing::FakeDiscordPeer;
using Frame = FakeDiscordPeer::Frame;

// The two application ids the handshakes must carry: the first for ordinary games and no game, the
// second while a Roblox process runs, as the Roblox tests show.
constexpr char kOwnId[] = "1000000000000000001";
constexpr char kRobloxId[] = "2000000000000000002";
constexpr uint64_t kStartMs = 1'700'000'000'000;  // FakeClock's reading

// The button every activity ends with; a Follow button comes before it only when `username` holds
// a value.
const std::string kDownload = R"({"label":"Download Zorvo","url":"https://web.test/download"})";

// The opcode 0 payload; keys and their order are compared as exact text.
std::string handshake(const std::string& id) {
    return R"({"client_id":")" + id + R"(","v":1})";
}

// The activity inside a SET_ACTIVITY frame; the envelope around it is checked byte for byte.
std::string activity_of(const Frame& frame) {
    // Opcode 1 carries commands. The pattern fixes the key order (args, cmd, nonce) and demands a
    // version-4 UUID nonce: a `4` opens the third group, and the fourth starts with 8, 9, a or b.
    EXPECT_EQ(frame.opcode, 1u);
    // Static, so the pattern is compiled once for all calls.
    static const std::regex envelope(
        R"re(^\{"args":\{"activity":(.*),"pid":(\d+)\},"cmd":"SET_ACTIVITY","nonce":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\}$)re");
    std::smatch match;
    if (!std::regex_match(frame.payload, match, envelope)) {
        ADD_FAILURE() << "not a SET_ACTIVITY: " << frame.payload;
        // An empty activity never equals an expected one, so the caller's comparison fails as
        // well.
        return "";
    }
    // Group 2 is the pid, which must be this test process's own.
    EXPECT_EQ(match[2].str(), std::to_string(::getpid()));
    return match[1].str();
}

// The activity sent when no game picture is known: the app icon stands as the large image. Its
// start time equals `kStartMs`.
std::string icon_activity(const std::string& name, const std::string& buttons = kDownload) {
    return R"({"assets":{"large_image":"https://img.test/icon.png","large_text":")" + name +
           R"("},"buttons":[)" + buttons + R"(],"details":"Clipping )" + name +
           R"(","state":"With Zorvo","timestamps":{"start":1700000000000}})";
}

// Members are built in declaration order, and `rpc` comes last so that `make_rpc` finds the socket
// directory, process list and ticker already made.
class PresenceTest : public ::testing::Test {
  protected:
    // The 10 s default keeps slow machines from failing handshakes; the hostile-peer test passes
    // 300 ms so a silent peer gives up quickly.
    std::unique_ptr<DiscordRpc> make_rpc(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        DiscordConfig config = testing::fake_discord_config();
        config.ipc.socket_dirs = {sockets.path()};
        config.ipc.timeout = timeout;
        DiscordServices services;
        services.processes = processes;
        services.ticker = ticker;
        // The lambdas capture `this`, so a test may set `available` or `username` after the
        // fixture is built and the probe or button still sees the new value.
        services.make_image_probe = [this] {
            return std::make_unique<testing::FakeImageProbe>(available, probe_log);
        };
        services.account_username = [this](AppHandle&) { return username; };
        return std::make_unique<DiscordRpc>(config, services);
    }

    // Polls with a generous limit; a broken build fails here rather than hanging.
    bool wait_for_workers(size_t count) {
        // Bounded at about 20 s: 20'000 polls 1 ms apart.
        for (int i = 0; i < 20'000; ++i) {
            if (rpc->live_workers() == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void set_recording(bool active) {
        app.state.recording.with(
            [&](RecordingSlot& slot) { app.state.set_recording_active(slot, active); });
    }

    testing::TempDir sockets;
    testing::ManualRuntime runtime;
    testing::FakeApp app{&runtime};
    std::shared_ptr<testing::FakeProcessList> processes =
        std::make_shared<testing::FakeProcessList>();
    std::shared_ptr<testing::StepTicker> ticker = std::make_shared<testing::StepTicker>();
    std::set<std::string> available;
    std::vector<std::string> probe_log;
    std::optional<std::string> username;
    std::unique_ptr<DiscordRpc> rpc = make_rpc();
};

// Two frames are expected: the handshake, then the activity. The image check is only queued, so
// the activity still shows the icon.
TEST_F(PresenceTest, StartSendsTheHandshakeAndTheRunningGame) {
    FakeDiscordPeer peer(sockets.path(), 0);
    // `bash` matches no game; `cs2.exe` maps to Counter-Strike 2.
    processes->set({"bash", "cs2.exe"});
    start_discord_rpc(*rpc, app.handle());

    ASSERT_TRUE(peer.wait_for_frames(2));
    auto frames = peer.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].payload, handshake(kOwnId));
    EXPECT_EQ(activity_of(frames[1]), icon_activity("Counter-Strike 2"));
    EXPECT_TRUE(discord_rpc_running(*rpc));
    EXPECT_EQ(rpc->started_at_ms.load(), kStartMs);
    EXPECT_EQ(rpc->generation.load(), 1u);
    EXPECT_EQ(runtime.pending(), 1u);  // the image check
    EXPECT_TRUE(wait_for_workers(1));
}

TEST_F(PresenceTest, NoKnownGameClearsTheActivity) {
    FakeDiscordPeer peer(sockets.path(), 0);
    processes->set({"bash", "Xorg"});
    start_discord_rpc(*rpc, app.handle());
    ASSERT_TRUE(peer.wait_for_frames(2));
    // A `null` activity clears whatever Discord showed.
    EXPECT_EQ(activity_of(peer.frames()[1]), "null");
}

TEST_F(PresenceTest, StartWhileRunningDoesNothing) {
    FakeDiscordPeer peer(sockets.path(), 0);
    start_discord_rpc(*rpc, app.handle());
    // At the 10'000 filetime units per millisecond implied below, this moves the clock 5 s; the
    // kept `started_at_ms` proves the second start changed nothing.
    app.clock.filetime += 50'000'000;
    start_discord_rpc(*rpc, app.handle());
    clear_presence(*rpc);  // a marker: nothing may come between it and the first start's frames

    ASSERT_TRUE(peer.wait_for_frames(3));
    auto frames = peer.frames();
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(rpc->started_at_ms.load(), kStartMs);
    EXPECT_EQ(rpc->generation.load(), 1u);
    EXPECT_EQ(runtime.pending(), 1u);
    EXPECT_TRUE(wait_for_workers(1));
}

TEST_F(PresenceTest, DiscordNotRunningLeavesPresenceOffQuietly) {
    // No peer exists, so there is no socket to reach. The start must fail without queuing work,
    // starting a worker or raising an event.
    processes->set({"cs2"});
    start_discord_rpc(*rpc, app.handle());
    EXPECT_FALSE(discord_rpc_running(*rpc));
    EXPECT_EQ(rpc->started_at_ms.load(), 0u);
    EXPECT_EQ(rpc->generation.load(), 0u);
    EXPECT_EQ(runtime.pending(), 0u);
    EXPECT_EQ(rpc->live_workers(), 0u);
    EXPECT_TRUE(app.events.events().empty());
}

TEST_F(PresenceTest, AHostilePeerLeavesPresenceOff) {
    rpc = make_rpc(std::chrono::milliseconds(300));
    // One start per misbehaving reply; each must give up within the 300 ms timeout and leave no
    // worker behind.
    for (auto reply : {FakeDiscordPeer::Reply::Silent, FakeDiscordPeer::Reply::HugeLength,
                       FakeDiscordPeer::Reply::Truncated}) {
        FakeDiscordPeer peer(sockets.path(), 0, reply);
        start_discord_rpc(*rpc, app.handle());
        EXPECT_FALSE(discord_rpc_running(*rpc));
        EXPECT_EQ(rpc->live_workers(), 0u);
    }
}

TEST_F(PresenceTest, StopSendsOnlyTheCloseFrame) {
    FakeDiscordPeer peer(sockets.path(), 0);
    start_discord_rpc(*rpc, app.handle());
    stop_discord_rpc(*rpc);

    ASSERT_TRUE(peer.wait_for_disconnects(1));
    auto frames = peer.frames();
    ASSERT_EQ(frames.size(), 3u);
    // Opcode 2 and length 2 as little-endian 32-bit words, then `{}`. The length is given
    // explicitly because the literal holds NUL bytes.
    EXPECT_EQ(frames[2].header + frames[2].payload, std::string("\x02\0\0\0\x02\0\0\0{}", 10));
    EXPECT_FALSE(discord_rpc_running(*rpc));
    // Stop raises the generation from 1 to 2 but keeps the user's wish for presence and the first
    // start time.
    EXPECT_EQ(rpc->generation.load(), 2u);
    EXPECT_TRUE(rpc->presence_wanted.load());
    EXPECT_EQ(rpc->started_at_ms.load(), kStartMs);
    // The worker's sleep is cut short; it sees the new generation and leaves.
    EXPECT_TRUE(wait_for_workers(0));
}

TEST_F(PresenceTest, PictureShowsOnceTheImageCheckFoundIt) {
    FakeDiscordPeer peer(sockets.path(), 0);
    processes->set({"cs2"});
    available = {"https://img.test/games/cs2.png"};
    // Space, slash, `?` and `#` test the escaping of the Follow link.
    username = "a b/c?#";
    start_discord_rpc(*rpc, app.handle());

    // Running the queued check probes every slug in `game_slugs()` order and records which
    // pictures exist.
    runtime.run_all();
    std::vector<std::string> expected_urls;
    for (auto slug : game_slugs()) {
        expected_urls.push_back("https://img.test/games/" + std::string(slug) + ".png");
    }
    EXPECT_EQ(probe_log, expected_urls);

    update_presence(*rpc, app.handle());
    processes->set({"VALORANT.exe"});  // answered 404: the icon stays
    update_presence(*rpc, app.handle());

    ASSERT_TRUE(peer.wait_for_frames(4));
    auto frames = peer.frames();
    std::string follow =
        R"({"label":"Follow on Zorvo","url":"https://web.test/u/a%20b%2Fc%3F%23"},)";
    // The first activity predates the check, so it still carries the icon; the username was set
    // before the start.
    EXPECT_EQ(activity_of(frames[1]), icon_activity("Counter-Strike 2", follow + kDownload));
    // Once the check found cs2's picture, that picture becomes the large image and the icon moves
    // to the small one.
    EXPECT_EQ(activity_of(frames[2]),
              R"({"assets":{"large_image":"https://img.test/games/cs2.png",)"
              R"("large_text":"Counter-Strike 2","small_image":"https://img.test/icon.png",)"
              R"("small_text":"Zorvo"},"buttons":[)" +
                  follow + kDownload +
                  R"(],"details":"Clipping Counter-Strike 2","state":"With Zorvo",)"
                  R"("timestamps":{"start":1700000000000}})");
    EXPECT_EQ(activity_of(frames[3]), icon_activity("Valorant", follow + kDownload));
}

TEST_F(PresenceTest, RobloxSwitchesToItsOwnApplicationAndBack) {
    FakeDiscordPeer peer(sockets.path(), 0);
    processes->set({"RobloxPlayerBeta.exe"});
    start_discord_rpc(*rpc, app.handle());
    EXPECT_EQ(rpc->connected_app_id.with([](auto& id) { return id; }), kRobloxId);

    processes->set({"javaw.exe"});
    update_presence(*rpc, app.handle());
    processes->set({});
    update_presence(*rpc, app.handle());
    EXPECT_EQ(rpc->connected_app_id.with([](auto& id) { return id; }), kOwnId);

    ASSERT_TRUE(peer.wait_for_frames(8));
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& f : peer.frames()) {
        std::string what = f.opcode == 1 ? activity_of(f) : f.payload;
        seen.emplace_back(f.connection, std::to_string(f.opcode) + " " + what);
    }
    // The start with Roblox opens with the own id, closes, and reconnects as Roblox. Minecraft
    // forces a switch back on a third connection, and no game only clears the activity on it.
    std::vector<std::pair<int, std::string>> expected = {
        {1, "0 " + handshake(kOwnId)},          {1, "2 {}"},   {2, "0 " + handshake(kRobloxId)},
        {2, "1 " + icon_activity("Roblox")},    {2, "2 {}"},   {3, "0 " + handshake(kOwnId)},
        {3, "1 " + icon_activity("Minecraft")}, {3, "1 null"},  // cleared on the connection held,
                                                                // without switching
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(PresenceTest, RestartAfterAGameConnectionUsesTheOwnApplication) {
    FakeDiscordPeer peer(sockets.path(), 0);
    // Studio counts as Roblox too: frames 0 to 4 are the own handshake, a close, the Roblox
    // handshake, its activity and stop's close.
    processes->set({"RobloxStudioBeta.exe"});
    start_discord_rpc(*rpc, app.handle());
    stop_discord_rpc(*rpc);
    ASSERT_TRUE(wait_for_workers(0));

    processes->set({});
    app.clock.filetime += 20'000;  // 2 ms later
    start_discord_rpc(*rpc, app.handle());
    ASSERT_TRUE(peer.wait_for_frames(7));
    auto frames = peer.frames();
    EXPECT_EQ(frames[5].connection, 3);
    EXPECT_EQ(frames[5].payload, handshake(kOwnId));
    EXPECT_EQ(activity_of(frames[6]), "null");
    EXPECT_EQ(rpc->connected_app_id.with([](auto& id) { return id; }), kOwnId);
    // The new start reads the clock afresh, so 20'000 units later gives `kStartMs + 2`.
    EXPECT_EQ(rpc->started_at_ms.load(), kStartMs + 2);
}

TEST_F(PresenceTest, FailedReconnectLeavesPresenceOffWithTheOldId) {
    auto peer = std::make_unique<FakeDiscordPeer>(sockets.path(), 0);
    processes->set({"cs2"});
    start_discord_rpc(*rpc, app.handle());
    ASSERT_TRUE(peer->wait_for_frames(2));
    // Destroying the peer removes its socket, so the switch to the Roblox id cannot connect.
    peer.reset();  // Discord quits: nothing to reconnect to
    processes->set({"roblox"});
    update_presence(*rpc, app.handle());
    EXPECT_FALSE(discord_rpc_running(*rpc));
    EXPECT_EQ(rpc->connected_app_id.with([](auto& id) { return id; }), kOwnId);
}

TEST_F(PresenceTest, PresenceOffMakesNoConnectionWhenACaptureStarts) {
    FakeDiscordPeer peer(sockets.path(), 0);
    processes->set({"RobloxPlayerBeta.exe"});
    rpc->presence_wanted.exchange(false);
    send_presence(*rpc, app.handle());
    update_presence(*rpc, app.handle());
    // The two calls still read the process list, three reads in all, yet neither opens a
    // connection.
    EXPECT_EQ(processes->reads(), 3);
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_EQ(rpc->connected_app_id.with([](auto& id) { return id; }), kOwnId);
}

// The worker refreshes once per round, pauses during a recording and after a capture's start
// cleared the flag, but keeps refreshing while only the replay buffer runs.
TEST_F(PresenceTest, WorkerRoundsFollowTheCaptureState) {
    FakeDiscordPeer peer(sockets.path(), 0);
    processes->set({"cs2"});
    start_discord_rpc(*rpc, app.handle());
    // Waiting for the first sleep parks the worker at the ticker, so each `tick()` releases
    // exactly one round.
    ASSERT_TRUE(ticker->wait_for_sleeps(1));

    ticker->tick();  // refreshes
    ASSERT_TRUE(ticker->wait_for_sleeps(2));
    set_recording(true);
    ticker->tick();  // paused by the recording
    ASSERT_TRUE(ticker->wait_for_sleeps(3));
    set_recording(false);
    rpc->presence_wanted.exchange(false);
    ticker->tick();  // paused by the flag
    ASSERT_TRUE(ticker->wait_for_sleeps(4));
    // The replay buffer alone does not pause refreshing, even with `presence_wanted` still false.
    app.state.buffer.running->store(true);
    processes->set({"eldenring.exe"});
    ticker->tick();  // the buffer runs: refreshes
    ASSERT_TRUE(ticker->wait_for_sleeps(5));
    stop_discord_rpc(*rpc);
    ASSERT_TRUE(wait_for_workers(0));

    ASSERT_TRUE(peer.wait_for_disconnects(1));
    auto frames = peer.frames();
    // Handshake, the start's activity, one refresh, the Elden Ring refresh and the close; the
    // paused rounds sent nothing.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(activity_of(frames[1]), icon_activity("Counter-Strike 2"));
    EXPECT_EQ(activity_of(frames[2]), icon_activity("Counter-Strike 2"));
    EXPECT_EQ(activity_of(frames[3]), icon_activity("Elden Ring"));
    EXPECT_EQ(frames[4].opcode, 2u);
}

// Discord goes away: the failed write turns presence off; a start before the old worker's next
// round gives a new generation, the old worker leaves without acting, and only the new one acts.
TEST_F(PresenceTest, OnlyTheNewestGenerationActs) {
    FakeDiscordPeer peer(sockets.path(), 0);
    processes->set({"cs2"});
    peer.close_after_frames(2);
    start_discord_rpc(*rpc, app.handle());
    ASSERT_TRUE(peer.wait_for_disconnects(1));
    ASSERT_TRUE(ticker->wait_for_sleeps(1));
    update_presence(*rpc, app.handle());  // the peer is gone: the write fails
    EXPECT_FALSE(discord_rpc_running(*rpc));

    // As the five frames expected show, the second connection stays open.
    peer.close_after_frames(0);
    start_discord_rpc(*rpc, app.handle());
    EXPECT_EQ(rpc->generation.load(), 2u);
    ASSERT_TRUE(wait_for_workers(1));  // the old worker saw the new generation and left
    ASSERT_TRUE(ticker->wait_for_sleeps(2));

    ticker->tick();
    ASSERT_TRUE(ticker->wait_for_sleeps(3));
    ASSERT_TRUE(peer.wait_for_frames(5));
    auto frames = peer.frames();
    ASSERT_EQ(frames.size(), 5u);
    // Frames 2 to 4 are the new connection's handshake, its first activity and the new worker's
    // refresh.
    EXPECT_EQ(frames[2].connection, 2);
    EXPECT_EQ(frames[2].opcode, 0u);
    EXPECT_EQ(frames[4].connection, 2);
    EXPECT_EQ(activity_of(frames[4]), icon_activity("Counter-Strike 2"));
}

TEST_F(PresenceTest, AWorkerEndsOnceTheConnectionIsGone) {
    FakeDiscordPeer peer(sockets.path(), 0);
    peer.close_after_frames(2);
    start_discord_rpc(*rpc, app.handle());
    ASSERT_TRUE(peer.wait_for_disconnects(1));
    // Writing to the closed connection fails, which turns presence off.
    clear_presence(*rpc);
    EXPECT_FALSE(discord_rpc_running(*rpc));
    ASSERT_TRUE(ticker->wait_for_sleeps(1));
    ticker->tick();
    // The next round finds no connection and the worker leaves.
    EXPECT_TRUE(wait_for_workers(0));
}

TEST(BuildActivityTest, NoStartTimeMeansNoTimestamps) {
    KnownGame game = *match_game({"palworld"});
    // Without a start time the `timestamps` key is left out entirely. The image and web bases gain
    // `/icon.png` and `/download`.
    auto activity = build_activity(game, false, std::nullopt, 0, "https://i", "https://w");
    EXPECT_EQ(activity.dump(),
              R"({"assets":{"large_image":"https://i/icon.png","large_text":"Palworld"},)"
              R"("buttons":[{"label":"Download Zorvo","url":"https://w/download"}],)"
              R"("details":"Clipping Palworld","state":"With Zorvo"})");
}

TEST(EncodePathSegmentTest, EscapesAllButUnreservedCharacters) {
    // Only letters, digits and `-_.~` survive. A lone `.` or `..` is escaped in full so it cannot
    // act as a dot segment, while `...` is plain text. `%` itself becomes `%25`, and each UTF-8
    // byte is escaped with uppercase hex.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"ana", "ana"},
        {"A-b_c.d~9", "A-b_c.d~9"},
        {"a b/c?d#e", "a%20b%2Fc%3Fd%23e"},
        {"%2F", "%252F"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encode_path_segment(in), out) << in;
}

}  // namespace
}  // namespace zorvo
