#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "media/ffmpeg_input_faults.h"
#include "platform/process_runner.h"

namespace zorvo {

struct AppHandle;
class EncoderChoice;

// Everything an ffmpeg run needs: who starts programs, which ffmpeg, and the process's once-made
// hardware-encoder choice. Tests build their own with a fresh choice and a fake ffmpeg.
struct FfmpegContext {
    ProcessRunner& processes;
    std::filesystem::path executable;
    EncoderChoice& encoders;
    // Descriptors every run inherits (ProcessRequest::shared_fds): the checked input file.
    std::vector<int> shared_fds = {};
    // The names the user knows those files by, for what is said of them.
    std::vector<InputName> input_names = {};
};

// The program's context: the handle's process runner, ffmpeg_path() and the process-wide choice.
FfmpegContext ffmpeg_context(AppHandle& app);

// "ffmpeg" beside the running executable when it is there, else the bare name, found on PATH.
std::filesystem::path ffmpeg_path();

// How long ffmpeg may go without reporting progress, nor changing its output file, before the
// watchdog ends it: it reports about twice a second however busy the machine, and moving a long
// file's index to its front, which it does without a word, rewrites the file as it goes; a run
// this quiet has hung.
constexpr std::chrono::milliseconds kFfmpegStallLimit = std::chrono::minutes(5);

// ffmpeg closes its output streams as it exits: one still running this long after has hung at
// its end.
constexpr std::chrono::milliseconds kFfmpegExitLimit = std::chrono::seconds(30);

// When the watchdog ends a run, and who may cancel it.
struct FfmpegRunOptions {
    // A run whose output (its streams and its output file) stands still this long is ended;
    // zero: never.
    std::chrono::milliseconds stall_limit = kFfmpegStallLimit;
    // A run that has closed its streams but not exited this long after is ended.
    std::chrono::milliseconds exit_limit = kFfmpegExitLimit;
    // Zero: none. Past it a run is ended however it progresses, for callers that cannot wait.
    std::chrono::milliseconds time_limit{0};
    const std::atomic<bool>* cancel = nullptr;
    // Added to ffmpeg's nice value (see kBackgroundNice).
    int nice_increment = 0;
    // What the run makes, as the user is told that a file has no picture to make it from ("a
    // GIF"); empty: not said.
    std::string product;
};

// For the long jobs that no recording waits for (a save's or a finish's re-encode and the
// checks of their files): they give way to the live capture and its encoder, which keep the
// program's priority. The buffer's short segment muxes keep it too, as the buffer needs each
// one done before its segment can be listed.
constexpr int kBackgroundNice = 10;

// A time limit for work on `media_seconds` of media: generous, since a hang, not a slow machine,
// is what it is for.
std::chrono::milliseconds ffmpeg_time_limit_for(double media_seconds);

// The process request of an ffmpeg run with these arguments and options.
ProcessRequest ffmpeg_request(const FfmpegContext& ffmpeg, std::vector<std::string> args,
                              const FfmpegRunOptions& options);

// Runs ffmpeg once with exactly these arguments and waits for it. Errors (Message):
// "ffmpeg failed to start: <system text>", what was wrong with a named input in the program's
// words (input_fault), "ffmpeg: <last stderr line>" with each named input's path replaced by its
// name ("ffmpeg error" when stderr was empty), "ffmpeg: stopped after N s without progress"
// (watchdog), "ffmpeg: stopped
// after N s without finishing" (time limit), "ffmpeg: stopped N s after it closed its output
// without exiting" (exit limit) and "ffmpeg: cancelled". Its progress is what it writes on either
// stream (the statistics line at its default verbosity, or "-progress pipe:1") and every change
// of its output file, the last argument. Every failure that ffmpeg itself ran into logs "[ffmpeg]
// command failed:" and "[ffmpeg] stderr:". Never deletes anything: a partial output stays for the
// caller.
Status run_ffmpeg(const FfmpegContext& ffmpeg, const std::vector<std::string>& args,
                  const FfmpegRunOptions& options = {});

// The last LF-separated line of a stream (a CR before the LF goes with it; a final LF does not
// start a line); none for an empty text.
std::optional<std::string> last_output_line(std::string_view text);

// Bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// A path as a program's argument: its bytes exactly, so a name that is not UTF-8 reaches its own
// file and not one whose name reads the same as text.
std::string path_text(const std::filesystem::path& path);

// Where an encoding writes before its result is moved onto target: clip.mp4 -> clip.tmp.mp4,
// clip -> clip.tmp., .hidden -> .hidden.tmp. (same folder).
std::filesystem::path temp_output_path(const std::filesystem::path& target);

// Deletes one file; the caller decides whether the error matters.
Status remove_file(const std::filesystem::path& path);

// Moves the finished intermediate file onto the target (replacing it); Io on failure. Nothing is
// flushed: the target is itself an intermediate, or a buffer segment, which no start after a
// power cut reads. What the user is told of is placed with place_durably.
Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// The arguments that open a still picture as ffmpeg's input. ffmpeg's image reader takes a path
// with "%" for a numbered sequence and one with "*", "?" or "{" for a pattern, and then finds no
// file; such a path is read as the one file it names. ffmpeg does not turn the picture by its own
// reading of an EXIF orientation, which takes tags the pages leave alone: the caller turns it as
// picture_orientation reads it.
std::vector<std::string> picture_input_args(const std::string& path);

void extend_args(std::vector<std::string>& args, std::initializer_list<std::string_view> more);
void extend_args(std::vector<std::string>& args, const std::vector<std::string>& more);

}  // namespace zorvo
