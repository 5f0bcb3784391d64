// The replay buffer on a busy machine: twelve busy loops per core at the program's own priority run
// while the buffer records, against a private Xvfb whose background shows a counter that steps
// every 100 ms and a private PulseAudio with a sine microphone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "app/settings_file.h"
#include "platform/linux/raised_thread_priorities.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording/segment_store.h"
#include "recording/settings_apply.h"
#include "support/fake_app.h"
#include "support/real_capture_app.h"
#include "unit/capture/system_servers.h"
#include "unit/recording/buffer_under_load.h"
#include "unit/recording/recording_fakes.h"
#include "unit/recording/x_counter.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using testing::tick_step;

constexpr uint32_t kClipSec = 10;
// Busy loops per core: as busy as a game and a build beside it make a machine.
constexpr int kLoopsPerCore = 12;
// How long the busy loops run before the press: long enough for a lagging buffer to fall a
// clip's length behind.
constexpr auto kLoadedFor = 30s;
// A segment's length: how far from the press a clip may end.
constexpr double kSegmentSec = 5.0;

// The mean level of a file's sound in dBFS; -91 for silence or no sound.
double mean_volume(const fs::path& file) {
    std::string out = testing::run_output("ffmpeg -v info -nostats -i '" + file.string() +
                                          "' -map 0:a:0 -af volumedetect -f null - 2>&1");
    auto at = out.find("mean_volume:");
    return at == std::string::npos ? -91 : std::atof(out.c_str() + at + 12);
}

// The length a save's notice says its clip holds, when it was cut short at a stretch the buffer
// lost.
std::optional<double> told_clip_length(const std::vector<testing::SentEvent>& notices) {
    const std::string told = "The saved clip is ";
    for (const auto& notice : notices) {
        if (auto at = notice.payload.find(told); at != std::string::npos) {
            return std::stod(notice.payload.substr(at + told.size()));
        }
    }
    return std::nullopt;
}

// The servers, made before the app that captures from them.
struct Servers {
    testing::PrivateXServer x{320, 240};
    testing::PrivateSoundServer sound;
};

class BufferUnderLoad : public ::testing::Test,
                        protected Servers,
                        protected testing::RealCaptureApp {
  protected:
    BufferUnderLoad() : RealCaptureApp(x.display(), sound.server()) {
        capture.priorities = &priorities;
        settings.record_system_audio = false;
        settings.record_microphone = true;
        settings.discord_rpc_enabled = false;
        settings.fps = 30;
        settings.clip_length_sec = kClipSec;
        (void)save_settings(handle, settings);
    }
    ~BufferUnderLoad() override {
        stop_buffer_engine(app.state.buffer);
        testing::wait_until([&] { return app.state.buffer.live_threads->load() == 0; }, 60s);
    }

    // The clips in the media folder under the test's home.
    std::set<fs::path> clips() {
        std::set<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(app.temp.path() / "Videos" / "Zorvo", ec)) {
            if (e.path().extension() == ".mp4") found.insert(e.path());
        }
        return found;
    }

    // Saves the buffer's newest clip and gives the file it made; empty when it made none.
    fs::path save_clip() {
        auto before = clips();
        Status saved = save_last_clip(handle);
        EXPECT_TRUE(saved.ok()) << fmt_error(saved.error());
        for (const auto& file : clips()) {
            if (!before.contains(file)) return file;
        }
        return {};
    }

    RaisedThreadPriorities priorities;
    Settings settings;
};

TEST_F(BufferUnderLoad, KeepsUpSoThatSavesEndAtTheirPressWithTheirSound) {
    ASSERT_TRUE(sound.ready());
    // The display server and the counter's painter run above the loops where the process may
    // raise them, so that the screen keeps time and a late picture is the buffer's.
    const bool harness_raised = setpriority(PRIO_PROCESS, id_t(x.pid()), -10) == 0;
    testing::Counter counter(x.display(), 100ms, -10);
    Settings on = settings;
    on.buffer_enabled = true;
    ASSERT_TRUE(apply_new_settings(handle, on).ok());
    auto folder = buffer_folder(handle);
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(testing::wait_until(
        [&] { return app.state.buffer.segments->with([](auto& l) { return !l.empty(); }); }, 60s));

    auto loops = std::make_unique<testing::BusyLoops>(
        kLoopsPerCore * int(std::max(1u, std::thread::hardware_concurrency())));
    size_t most_segments = 0;
    for (auto end = steady::now() + kLoadedFor; steady::now() < end;) {
        most_segments = std::max(most_segments, testing::segments_in_folder(*folder));
        std::this_thread::sleep_for(100ms);
    }
    // The finishing keeps up: the folder holds the segments a clip needs and the few that are
    // recording or being finished.
    EXPECT_LE(most_segments, segments_kept(kClipSec, kSegmentLength) + 3);

    // Pressed as the loops end, and again at once: each clip ends at its own press, with sound.
    int last_end = -1;
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        const size_t notices_before = testing::capture_notices(app).size();
        loops.reset();
        int pressed = counter.due();
        fs::path clip = save_clip();
        ASSERT_FALSE(clip.empty());
        auto ticks = testing::read_counter(clip.string(), "", 2);
        ASSERT_FALSE(ticks.empty());
        double end_to_press = tick_step(ticks.back(), pressed) * 0.1;
        EXPECT_LT(std::abs(end_to_press), kSegmentSec)
            << "the clip ends " << end_to_press << " s before its press";
        // Frames may be lost on a busy machine, but never time without a word: the clip spans its
        // length, or the length the user was told it holds when the buffer lost a stretch before
        // it (as far as a screen that kept time can tell).
        if (harness_raised) {
            auto notices = testing::capture_notices(app);
            notices.erase(notices.begin(), notices.begin() + ptrdiff_t(notices_before));
            double told = told_clip_length(notices).value_or(kClipSec);
            EXPECT_NEAR(tick_step(ticks.front(), ticks.back()) * 0.1, told, 2.0);
        }
        EXPECT_NE(ticks.back(), last_end) << "the second save ends where the first did";
        last_end = ticks.back();
        // The microphone's sine plays at about -9 dBFS; a lost sound is muxed as silence.
        EXPECT_GT(mean_volume(clip), -40.0);
    }
}

// The display server stopped for 4.5 s, as a frozen desktop stops every grab, and the save pressed
// 5.1 s after: the clip never jumps across the stretch without a word. It holds what came after
// it, with no jump in the counter longer than a hole a clip plays across, and the user is told how
// much was lost.
TEST_F(BufferUnderLoad, AClipSavedAfterTheScreenStoppedHoldsNoJumpAndSaysWhatItLost) {
    ASSERT_TRUE(sound.ready());
    testing::Counter counter(x.display(), 100ms);
    Settings on = settings;
    on.buffer_enabled = true;
    ASSERT_TRUE(apply_new_settings(handle, on).ok());
    // Footage from before the stop, more than a segment of it.
    ASSERT_TRUE(testing::wait_until(
        [&] { return app.state.buffer.segments->with([](auto& l) { return l.size() >= 2; }); },
        120s));

    const std::chrono::duration<double> stopped_for = 4500ms;
    ASSERT_EQ(::kill(x.pid(), SIGSTOP), 0);
    const auto stopped = steady::now();
    testing::wait_until([&] { return steady::now() - stopped >= stopped_for; }, 60s);
    ASSERT_EQ(::kill(x.pid(), SIGCONT), 0);
    const auto resumed = steady::now();
    testing::wait_until([&] { return steady::now() - resumed >= 5100ms; }, 60s);

    fs::path clip = save_clip();
    ASSERT_FALSE(clip.empty());
    auto ticks = testing::read_counter(clip.string());
    ASSERT_FALSE(ticks.empty());
    const int longest_step = int(kLongestJoinedHole / 100ms) + 1;
    int widest = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        widest = std::max(widest, tick_step(ticks[i - 1], ticks[i]));
    }
    EXPECT_LE(widest, longest_step) << "the clip jumps " << widest * 0.1 << " s";
    const std::string lost = "the buffer lost the ";
    std::optional<double> said;
    for (const auto& e : testing::capture_notices(app)) {
        if (auto at = e.payload.find(lost); at != std::string::npos) {
            said = std::stod(e.payload.substr(at + lost.size()));
        }
    }
    ASSERT_TRUE(said.has_value()) << "nothing said of the stretch the screen was stopped";
    EXPECT_GT(*said, stopped_for.count() - 1.0);
}

}  // namespace
}  // namespace zorvo
