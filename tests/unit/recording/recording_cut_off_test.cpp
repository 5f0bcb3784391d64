// A recording whose process is killed outright (as by `kill -9`, or Xlib ending the process when
// the display goes away): what it wrote so far must stay readable. The recording runs in a forked
// child against a private Xvfb and PulseAudio; the parent kills it and reads what it left.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "recording/recording_session.h"
#include "support/child_process.h"
#include "unit/capture/system_servers.h"
#include "unit/recording/recording_child.h"
#include "unit/recording/x_counter.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::run_output;
using testing::write_line;

// What the child tells the parent once its recording runs: the folder to clean up afterwards,
// the raw video file and the sound files, one a line, then "started".
struct ChildReport {
    fs::path app_folder;
    fs::path raw_path;
    std::vector<fs::path> wavs;
    std::string error;
};

// Runs in the forked child (single-threaded, as the parent has started no threads): records
// until it is killed. Never returns.
[[noreturn]] void record_until_killed(const std::string& display, const std::string& sound_server,
                                      int report_fd) {
    auto session = testing::begin_recording_in_child(display, sound_server, report_fd).session;
    if (session->audio) {
        if (session->audio->system_path)
            write_line(report_fd, "wav " + session->audio->system_path->string());
        if (session->audio->mic_path)
            write_line(report_fd, "wav " + session->audio->mic_path->string());
    }
    write_line(report_fd, "started");
    while (true) ::pause();
}

// Reads the child's lines until "started" or an error, giving up after the deadline.
ChildReport read_report(int fd, std::chrono::seconds deadline) {
    ChildReport report;
    std::string pending;
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            report.error = "the recording process ended before it started recording";
            return report;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "started") return report;
            auto space = line.find(' ');
            std::string key = line.substr(0, space);
            std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "folder") report.app_folder = value;
            if (key == "raw") report.raw_path = value;
            if (key == "wav") report.wavs.emplace_back(value);
            if (key == "error") {
                report.error = value;
                return report;
            }
        }
    }
    report.error = "the recording did not start in time";
    return report;
}

// The presentation times of every picture ffprobe decodes from the file.
std::vector<double> decoded_picture_times(const fs::path& file, int* exit_code) {
    std::istringstream lines(
        run_output("ffprobe -v error -select_streams v:0 -show_entries "
                   "frame=best_effort_timestamp_time -of csv=p=0 '" +
                       file.string() + "' 2>/dev/null",
                   exit_code));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
    }
    return times;
}

// The seconds of picture those times span: from the first picture to the end of the last.
double picture_seconds(const std::vector<double>& times) {
    return times.empty() ? 0 : times.back() - times.front() + 1.0 / testing::kRecordingFps;
}

// The seconds of sound a WAV file's header tells (what a player that trusts it plays) and the
// seconds of samples on disk after the header; -1 each when the header cannot be read.
struct WavLength {
    double told = -1;
    double on_disk = -1;
};
WavLength wav_length(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    uint32_t byte_rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string tag(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at) + 4);
        uint32_t size = u32(at + 4);
        if (tag == "fmt " && at + 20 <= bytes.size()) byte_rate = u32(at + 16);
        if (tag == "data" && byte_rate != 0) {
            return {double(size) / byte_rate, double(bytes.size() - at - 8) / byte_rate};
        }
        if (tag == "data") break;
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(RecordingCutOff, WhatWasRecordedBeforeAKillStaysReadable) {
    testing::PrivateXServer x(320, 240);
    testing::PrivateSoundServer sound;
    ASSERT_FALSE(x.display().empty());
    ASSERT_TRUE(sound.ready());

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        record_until_killed(x.display(), sound.server(), fds[1]);
    }
    ::close(fds[1]);
    // Moving content, so that every grab makes a new picture.
    testing::Counter counter(x.display());
    ChildReport report = read_report(fds[0], 60s);
    // Killed once five seconds of picture and of microphone sound are on disk, however long a busy
    // machine takes to put them there; the checks below ask that they are still there after it.
    if (report.error.empty() && !report.wavs.empty()) {
        testing::wait_until(
            [&] {
                int exit_code = -1;
                return picture_seconds(decoded_picture_times(report.raw_path, &exit_code)) >= 5.0 &&
                       wav_length(report.wavs.back()).told >= 5.0;
            },
            120s, 250ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    struct RemoveFolder {
        const fs::path& folder;
        ~RemoveFolder() {
            std::error_code ec;
            if (!folder.empty()) fs::remove_all(folder, ec);
        }
    } remove_folder{report.app_folder};
    ASSERT_EQ(report.error, "");
    ASSERT_FALSE(report.raw_path.empty());
    ASSERT_EQ(report.wavs.size(), 2u);

    int probe_exit = -1;
    std::string probe_error =
        run_output("ffprobe -v error '" + report.raw_path.string() + "' 2>&1", &probe_exit);
    EXPECT_EQ(probe_exit, 0) << probe_error;
    int decode_exit = -1;
    auto times = decoded_picture_times(report.raw_path, &decode_exit);
    EXPECT_EQ(decode_exit, 0);
    EXPECT_GE(picture_seconds(times), 5.0) << times.size() << " pictures decoded";

    for (const auto& wav : report.wavs) {
        // The header tells all the sound on disk but the last half second at most, so players
        // that trust it lose no more; ffmpeg decodes the file to its end.
        WavLength length = wav_length(wav);
        EXPECT_GT(length.on_disk, 0) << wav;
        EXPECT_GE(length.told, length.on_disk - 0.51) << wav;
        int wav_exit = -1;
        run_output("ffmpeg -v error -i '" + wav.string() + "' -f null - 2>&1", &wav_exit);
        EXPECT_EQ(wav_exit, 0) << wav;
    }
    // The sine microphone delivers as the clock goes (the null sink's monitor lags by its
    // queue, so the system sound's length says nothing about the program).
    EXPECT_GE(wav_length(report.wavs.back()).told, 5.0);
}

}  // namespace
}  // namespace zorvo
