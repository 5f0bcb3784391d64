// Recordings that were not finished as they should have been: the program killed while it
// finished one, and a videos folder that filled up while one was recorded. Each runs the real
// recorder on a private Xvfb and PulseAudio with the libav encoder and the real ffmpeg, and then
// what the next start does with what was left.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "platform/linux/posix_process_runner.h"
#include "recording/recorder.h"
#include "recording/recording_session.h"
#include "recording/unfinished_captures.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/folder_listing.h"
#include "support/small_file_system.h"
#include "unit/capture/system_servers.h"
#include "unit/recording/recording_child.h"
#include "unit/recording/recording_fakes.h"
#include "unit/recording/x_counter.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::names_in;
using testing::run_output;
using testing::shell_quoted;
using testing::write_line;

// Seconds of picture ffprobe finds in a video (0 when it finds none).
double picture_seconds(const fs::path& video) {
    return std::atof(run_output("ffprobe -v error -select_streams v:0 -show_entries "
                                "stream=duration -of csv=p=0 " +
                                shell_quoted(video.string()) + " 2>/dev/null")
                         .c_str());
}

// Seconds of sound ffprobe finds in a video (0 when it has none).
double sound_seconds(const fs::path& video) {
    return std::atof(run_output("ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=duration -of csv=p=0 " +
                                shell_quoted(video.string()) + " 2>/dev/null")
                         .c_str());
}

bool decodes(const fs::path& video) {
    int code = -1;
    std::string errors =
        run_output("ffmpeg -v error -i " + shell_quoted(video.string()) + " -f null - 2>&1", &code);
    return code == 0 && errors.empty();
}

// The program's state the next start finds in the folders of an app that is gone.
struct NextStart {
    explicit NextStart(const fs::path& folders_of) {
        app.folders.videos_folder = folders_of / "Videos";
        app.folders.profile_folder = folders_of / "home";
        app.folders.roaming_folder = folders_of / "config";
        app.folders.local_folder = folders_of / "data";
        app.processes.delegate = &runner;
        // A later start: the names the gone app made from the same fake clock come before it.
        app.clock.filetime += 864'000'000'000;
    }
    std::vector<std::string> recover() {
        return recover_unfinished_captures(app.handle(), app.capture_times.next());
    }
    testing::FakeApp app;
    PosixProcessRunner runner;
};

std::optional<std::string> read_line(int fd, std::string& pending, std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (auto end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending.append(buffer, size_t(n));
    }
    return std::nullopt;
}

// Runs in the forked child: records until the parent says "stop", then finishes the recording,
// during which the parent kills it. Never returns.
[[noreturn]] void record_then_finish(const std::string& display, const std::string& sound_server,
                                     int report_fd, int order_fd) {
    auto recording = testing::begin_recording_in_child(display, sound_server, report_fd);
    std::string pending;
    read_line(order_fd, pending, std::chrono::seconds(600));
    write_line(report_fd, "finishing");
    auto finished = stop_and_encode(recording.handle);
    write_line(report_fd, finished ? "finished" : "error " + fmt_error(finished.error()));
    while (true) ::pause();
}

TEST(UnfinishedRecording, OneKilledWhileItWasFinishedIsFinishedWithItsSoundAtTheNextStart) {
    testing::PrivateXServer x(320, 240);
    testing::PrivateSoundServer sound;
    ASSERT_FALSE(x.display().empty());
    ASSERT_TRUE(sound.ready());

    int reports[2];
    int orders[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(orders), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(reports[0]);
        ::close(orders[1]);
        record_then_finish(x.display(), sound.server(), reports[1], orders[0]);
    }
    ::close(reports[1]);
    ::close(orders[0]);
    testing::Counter counter(x.display());
    std::string pending;
    fs::path folder;
    fs::path raw;
    std::string error;
    for (int lines = 0; lines < 2; ++lines) {
        auto line = read_line(reports[0], pending, 120s);
        if (!line) break;
        if (line->starts_with("folder ")) folder = line->substr(7);
        if (line->starts_with("raw ")) raw = line->substr(4);
        if (line->starts_with("error ")) error = line->substr(6);
    }
    struct Cleanup {
        pid_t child;
        const fs::path& folder;
        ~Cleanup() {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            std::error_code ec;
            if (!folder.empty()) fs::remove_all(folder, ec);
        }
    } cleanup{child, folder};
    ASSERT_EQ(error, "");
    ASSERT_FALSE(raw.empty());
    // Two seconds of picture, however long a busy machine takes to make them.
    ASSERT_TRUE(testing::wait_until([&] { return picture_seconds(raw) >= 2.0; }, 120s, 250ms));
    write_line(orders[1], "stop");
    ASSERT_EQ(read_line(reports[0], pending, 120s), std::optional<std::string>("finishing"));
    // Killed while the re-encode runs.
    const std::string stem = raw.filename().string().substr(0, raw.filename().string().find('.'));
    const fs::path reencode = raw.parent_path() / (stem + ".raw.video.tmp.tmp.mp4");
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(reencode); }, 120s));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(reports[0]);
    ::close(orders[1]);
    const double recorded = picture_seconds(raw);
    ASSERT_GE(recorded, 2.0);

    NextStart next(folder);
    auto told = next.recover();

    const fs::path final_video = videos_folder(next.app.handle()).value() / (stem + ".mp4");
    ASSERT_EQ(raw.parent_path(), final_video.parent_path());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "A recording Zorvo had not finished was finished and saved as " +
                           final_video.string() + ".");
    EXPECT_EQ(names_in(raw.parent_path()), std::vector<std::string>{stem + ".mp4"});
    EXPECT_TRUE(decodes(final_video));
    EXPECT_NEAR(picture_seconds(final_video), recorded, 0.5);
    EXPECT_NEAR(sound_seconds(final_video), picture_seconds(final_video), 0.1);
    EXPECT_EQ(names_in(folder / "data" / kAppIdentifier / "recordings"),
              std::vector<std::string>{});
}

// Room for a few seconds of the counter, and little more.
constexpr const char* kSmallFileSystemSize = "8m";

void record_onto_a_disk_that_fills(const fs::path& small) {
    testing::PrivateXServer x(320, 240);
    testing::PrivateSoundServer sound;
    ASSERT_FALSE(x.display().empty());
    ASSERT_TRUE(sound.ready());
    testing::Counter counter(x.display(), 10ms);
    testing::RealCaptureApp real(x.display(), sound.server());
    testing::FakeApp& app = real.app;
    AppHandle& handle = real.handle;
    app.folders.videos_folder = small / "Videos";
    ASSERT_TRUE(save_settings(handle, testing::both_sounds_settings()).ok());

    ASSERT_TRUE(begin_recording(handle, std::nullopt).ok());
    auto session = app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    ASSERT_TRUE(testing::wait_until([&] { return picture_seconds(session->raw_path) >= 2.0; }, 120s,
                                    250ms));
    testing::fill_file_system(small / "filler");
    // The capture cannot write on and ends; the recording is then stopped.
    ASSERT_TRUE(testing::wait_until([&] { return !testing::capture_errors(app).empty(); }, 120s));
    auto stopped = stop_and_encode(handle);
    ASSERT_FALSE(stopped.ok());

    const fs::path videos = videos_folder(handle).value();
    const fs::path kept = videos / session->output_path.filename();
    const fs::path sounds = *session->audio_folder;
    const std::string said = fmt_error(stopped.error());
    // Where everything is, whole.
    EXPECT_NE(said.find("The unfinished recording was kept as " + kept.string() +
                        ", without its sound. Its sound is kept as " +
                        (sounds / "audio-system.wav").string() + " and " +
                        (sounds / "audio-mic.wav").string() +
                        "; Zorvo adds it to the recording when it next starts"),
              std::string::npos)
        << said;
    EXPECT_EQ(take_file_notices(handle),
              std::vector<std::string>{"The recording could not be finished: " + said + "."});
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(sound_seconds(kept), 0.0);

    // Room again: the next start finishes the recording with its sound.
    fs::remove(small / "filler");
    auto told = recover_unfinished_captures(handle, app.capture_times.next());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "A recording Zorvo had not finished was finished and saved as " +
                           kept.string() + ".");
    EXPECT_EQ(names_in(videos), std::vector<std::string>{kept.filename().string()});
    EXPECT_TRUE(decodes(kept));
    EXPECT_GT(sound_seconds(kept), 1.0);
    EXPECT_NEAR(sound_seconds(kept), picture_seconds(kept), 0.1);
    EXPECT_FALSE(fs::exists(sounds));
}

TEST(UnfinishedRecording, OnAFullDiskSaysWhereEverythingIsAndGetsItsSoundAtTheNextStart) {
    if (auto small = testing::on_small_file_system(kSmallFileSystemSize)) {
        record_onto_a_disk_that_fills(*small);
    }
}

}  // namespace
}  // namespace zorvo
