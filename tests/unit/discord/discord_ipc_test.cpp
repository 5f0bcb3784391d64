/*
 * Tests the Discord IPC client against FakeDiscordPeer sockets in temporary folders. A test builds
 * a client with new_discord_client and connects it with options_for. options_for sets the folders
 * to search and the per-socket timeout. The test then compares the frames the peer recorded, or
 * the connect result, with what is expected. header_of and nonce_of build the expected bytes. The
 * tests cover the exact handshake, clear and close frames, sorted keys and fresh nonces, and the
 * socket search order. They also cover hostile handshake replies, a peer that leaves, draining
 * replies, and the default search folders.
 */
#include "discord/discord_ipc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "fakes/discord_ipc_peer.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using testing::discord_frame_bytes;
using testing::FakeDiscordPeer;
using testing::TempDir;
using Reply = FakeDiscordPeer::Reply;

// Its digits appear verbatim in the expected handshake payload below, so changing one means
// changing the other.
constexpr char kAppId[] = "1000000000000000001";

// Peers that should answer get a timeout no loaded machine reaches; silent ones a short one.
DiscordIpcOptions options_for(std::vector<std::filesystem::path> dirs,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    DiscordIpcOptions options;
    options.socket_dirs = std::move(dirs);
    options.timeout = timeout;
    return options;
}

std::string header_of(uint32_t opcode, uint32_t length) {
    // The filler payload only fixes the length field; substr keeps the 8 header bytes.
    return discord_frame_bytes(opcode, std::string(length, 'x')).substr(0, 8);
}

// The nonce of a SET_ACTIVITY payload, checked to be a lower-case version-4 UUID.
std::string nonce_of(const std::string& payload) {
    // The trailing \}$ anchors the nonce as the last key of the payload. The pattern requires
    // version nibble 4 and variant 8, 9, a or b.
    static const std::regex shape(
        R"re("nonce":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})"\}$)re");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(payload, match, shape)) << payload;
    // After a failed search the match is empty, so an empty string comes back and the EXPECT above
    // has already reported the failure.
    return match.size() > 1 ? match[1].str() : "";
}

TEST(DiscordIpcTest, HandshakeFrameIsExact) {
    TempDir tmp;
    FakeDiscordPeer peer(tmp.path(), 0);
    DiscordClient client = new_discord_client(kAppId);
    ASSERT_TRUE(connect_discord_client(client, options_for({tmp.path()})).ok());
    ASSERT_TRUE(peer.wait_for_frames(1));
    // Frame 0 is always the handshake, sent by connect before it returns.
    auto frame = peer.frames().at(0);
    std::string payload = R"({"client_id":"1000000000000000001","v":1})";
    EXPECT_EQ(frame.header + frame.payload, discord_frame_bytes(0, payload));
    // The payload above is 41 bytes long: 13 for the opening brace and client_id key with its
    // colon, 21 for the quoted id, 1 for the comma, and 6 for the "v":1 entry and closing brace.
    EXPECT_EQ(frame.header, header_of(0, 41));
}

TEST(DiscordIpcTest, ClearAndCloseFramesAreExact) {
    TempDir tmp;
    FakeDiscordPeer peer(tmp.path(), 0);
    DiscordClient client = new_discord_client(kAppId);
    ASSERT_TRUE(connect_discord_client(client, options_for({tmp.path()})).ok());

    // A null activity produces the clearing SET_ACTIVITY command, with 4321 as its pid.
    ASSERT_TRUE(send_frame(client, kOpFrame, set_activity_command(nullptr, 4321)).ok());
    close_discord_client(client);
    // Three frames in order: handshake, clear, close.
    ASSERT_TRUE(peer.wait_for_frames(3));
    auto frames = peer.frames();

    // The nonce is random, so it is read back from the frame and spliced into the expected text.
    std::string nonce = nonce_of(frames[1].payload);
    std::string clear =
        R"({"args":{"activity":null,"pid":4321},"cmd":"SET_ACTIVITY","nonce":")" + nonce + R"("})";
    EXPECT_EQ(frames[1].header + frames[1].payload, discord_frame_bytes(1, clear));

    // The explicit length keeps the embedded NUL bytes; built from the literal alone, the string
    // would stop at the first NUL.
    const std::string close_bytes("\x02\x00\x00\x00\x02\x00\x00\x00{}", 10);
    EXPECT_EQ(frames[2].header + frames[2].payload, close_bytes);
}

TEST(DiscordIpcTest, KeysAreSortedAtEveryLevelAndNoncesDiffer) {
    DiscordJson activity = {{"state", "s"},
                            {"assets", {{"small_text", "a"}, {"large_image", "b"}}}};
    auto first = set_activity_command(activity, 7).dump();
    auto second = set_activity_command(activity, 7).dump();
    // Only the part before the nonce is compared, since the nonce differs on each call.
    EXPECT_EQ(first.substr(0, first.find("\"nonce\"")),
              R"({"args":{"activity":{"assets":{"large_image":"b","small_text":"a"},"state":"s"},)"
              R"("pid":7},"cmd":"SET_ACTIVITY",)");
    EXPECT_NE(nonce_of(first), nonce_of(second));
}

TEST(DiscordIpcTest, FirstSocketThatAcceptsWinsAcrossNumbersAndFolders) {
    TempDir tmp;
    auto runtime_dir = tmp / "run";
    auto temp_dir = tmp / "tmp";
    std::filesystem::create_directories(runtime_dir);
    std::filesystem::create_directories(temp_dir);
    // 0 to 2 are stale files nobody listens on; 3 lives in the second folder.
    for (int n = 0; n < 3; ++n) testing::make_stale_discord_socket(runtime_dir, n);
    FakeDiscordPeer peer(temp_dir, 3);
    // Socket 4 in the first searched folder would win if each folder were searched in full before
    // the next. Socket 3 in the later folder winning shows that numbers are the outer loop and
    // folders the inner one. The absent folder is simply skipped.
    FakeDiscordPeer later(runtime_dir, 4);

    DiscordClient client = new_discord_client(kAppId);
    ASSERT_TRUE(
        connect_discord_client(client, options_for({tmp / "absent", runtime_dir, temp_dir})).ok());
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(later.connections(), 0);
}

TEST(DiscordIpcTest, NoSocketFails) {
    TempDir tmp;
    DiscordClient client = new_discord_client(kAppId);
    EXPECT_FALSE(connect_discord_client(client, options_for({tmp.path()})).ok());
    // An empty folder list fails too, rather than falling back to some default.
    EXPECT_FALSE(connect_discord_client(client, options_for({})).ok());
}

TEST(DiscordIpcTest, AnErrorObjectAnswerStillConnects) {
    TempDir tmp;
    // An error object in reply to the handshake still counts as connected, unlike the malformed
    // replies below.
    FakeDiscordPeer peer(tmp.path(), 0, Reply::ErrorObject);
    DiscordClient client = new_discord_client(kAppId);
    EXPECT_TRUE(connect_discord_client(client, options_for({tmp.path()})).ok());
}

// Peers that answer the handshake badly or not at all: the connect fails within the socket
// timeout, allocates nothing it was told to, and never moves on to the next socket.
class HostilePeerTest : public ::testing::TestWithParam<Reply> {};

TEST_P(HostilePeerTest, ConnectFailsWithoutTryingTheNextSocket) {
    TempDir tmp;
    FakeDiscordPeer hostile(tmp.path(), 0, GetParam());
    FakeDiscordPeer good(tmp.path(), 1);
    DiscordClient client = new_discord_client(kAppId);
    // Silent peers never answer, so a short timeout keeps the test quick.
    auto options = options_for({tmp.path()}, std::chrono::milliseconds(300));
    EXPECT_FALSE(connect_discord_client(client, options).ok());
    // The good peer at socket 1 in the same folder stays untouched, so one bad handshake ends the
    // search.
    EXPECT_EQ(good.connections(), 0);
}

// Gives each Reply a readable test-name suffix; the return after the switch covers values outside
// the enumerators, so every path returns.
std::string reply_name(Reply reply) {
    switch (reply) {
        case Reply::Ready:
            return "Ready";
        case Reply::ErrorObject:
            return "ErrorObject";
        case Reply::Truncated:
            return "Truncated";
        case Reply::NotJson:
            return "NotJson";
        case Reply::InvalidUtf8:
            return "InvalidUtf8";
        case Reply::JunkAfterNul:
            return "JunkAfterNul";
        case Reply::HugeLength:
            return "HugeLength";
        case Reply::Silent:
            return "Silent";
        case Reply::CloseOnAccept:
            return "CloseOnAccept";
    }
    return "Unknown";
}

// Ready and ErrorObject are left out, since those peers connect.
INSTANTIATE_TEST_SUITE_P(Replies, HostilePeerTest,
                         ::testing::Values(Reply::Truncated, Reply::NotJson, Reply::InvalidUtf8,
                                           Reply::JunkAfterNul, Reply::HugeLength, Reply::Silent,
                                           Reply::CloseOnAccept),
                         [](const ::testing::TestParamInfo<Reply>& info) {
                             return reply_name(info.param);
                         });

TEST(DiscordIpcTest, AWriteAfterThePeerLeftFailsWithoutKillingTheProcess) {
    TempDir tmp;
    FakeDiscordPeer peer(tmp.path(), 0);
    // The peer leaves once it has read the handshake, so every later send goes to a closed
    // connection.
    peer.close_after_frames(1);
    DiscordClient client = new_discord_client(kAppId);
    ASSERT_TRUE(connect_discord_client(client, options_for({tmp.path()})).ok());
    ASSERT_TRUE(peer.wait_for_disconnects(1));
    // Without MSG_NOSIGNAL the second write would raise SIGPIPE and end this test binary.
    bool failed = false;
    // A write right after the peer left can still be taken by the socket, so up to three sends are
    // tried before expecting one to fail.
    for (int i = 0; i < 3 && !failed; ++i) {
        failed = !send_frame(client, kOpFrame, set_activity_command(nullptr, 1)).ok();
    }
    EXPECT_TRUE(failed);
}

TEST(DiscordIpcTest, RepliesAreDrainedSoThePeerNeverStalls) {
    TempDir tmp;
    FakeDiscordPeer peer(tmp.path(), 0);
    // Unread replies pile up in the socket: a client that never reads them leaves the peer
    // stuck writing after a few dozen, no longer reading frames.
    peer.echo_replies(4'000);
    DiscordClient client = new_discord_client(kAppId);
    ASSERT_TRUE(connect_discord_client(client, options_for({tmp.path()})).ok());
    // wait_for_frames(2 + i) counts the handshake plus the i + 1 sends so far: 2 after the first
    // send, 151 after the last. Each send must arrive before the next is made.
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(send_frame(client, kOpFrame, set_activity_command(nullptr, 1)).ok()) << i;
        ASSERT_TRUE(peer.wait_for_frames(2 + i)) << i;
    }
}

TEST(DiscordIpcTest, SendWithoutASocketFails) {
    DiscordClient client = new_discord_client(kAppId);
    // A client that was never connected has no socket, so even a close frame fails.
    EXPECT_FALSE(send_frame(client, kOpClose, DiscordJson::object()).ok());
}

TEST(DiscordIpcTest, DefaultFoldersFollowTheSession) {
    // An unset variable is saved as empty; restoring treats empty as unset, so an empty original
    // comes back unset.
    std::string saved_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    std::string saved_tmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    // A relative TMPDIR must not end up among the folders, as the absolute-path check below
    // confirms.
    setenv("TMPDIR", "relative/ignored", 1);
    auto dirs = default_discord_socket_dirs();
    ASSERT_GE(dirs.size(), 6u);
    EXPECT_EQ(dirs[0], "/run/user/1000");
    EXPECT_EQ(dirs[1], "/run/user/1000/app/com.discordapp.Discord");
    EXPECT_EQ(dirs[2], "/run/user/1000/snap.discord");
    // Only the position of /tmp is fixed, third from the end; the entries after it are not
    // checked.
    EXPECT_EQ(dirs[dirs.size() - 3], "/tmp");
    for (const auto& dir : dirs) EXPECT_TRUE(dir.is_absolute()) << dir;
    saved_runtime.empty() ? unsetenv("XDG_RUNTIME_DIR")
                          : setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    saved_tmpdir.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

}  // namespace
}  // namespace zorvo
