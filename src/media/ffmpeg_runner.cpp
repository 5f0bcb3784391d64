/*
 * Starts ffmpeg through the program's process runner and turns how a run ended into a log entry
 * and a message for the user. run_ffmpeg builds a ProcessRequest with ffmpeg_request and runs it.
 * On failure it checks in turn for a watchdog end, cancellation, a recognised fault of the one
 * named input, a write failure that stderr reports, and finally ffmpeg's last stderr line. The
 * remaining functions are helpers the encoders share: locating the binary, a time limit scaled to
 * media length, byte-to-text conversion, temporary output naming, and argument building.
 */
#include "media/ffmpeg_runner.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/app_handle.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/utf8.h"
#include "media/encoder_choice.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// An end the watchdog put to a run, the limit it passed, and how the log and the user are told
// it: "<before><seconds> s<after>".
struct WatchdogEnd {
    ProcessOutcome::End end;
    // Pointer to the FfmpegRunOptions member holding this end's limit, so run_ffmpeg reports the
    // right duration through options.*limit.
    std::chrono::milliseconds FfmpegRunOptions::*limit;
    // Text around the seconds in the log and in the user's message. For example, Stalled with a
    // 300 s limit logs "[ffmpeg] stopped by the watchdog: no progress for 300 s" and tells the
    // user "ffmpeg: stopped after 300 s without progress".
    const char* logged_before;
    const char* logged_after;
    const char* told_before;
    const char* told_after;
};

// One row per watchdog end; any other end matches no row and goes on to the later checks.
// DidNotExit's empty told_before gives "ffmpeg: stopped 30 s after it closed its output without
// exiting" with the default exit limit.
constexpr WatchdogEnd kWatchdogEnds[] = {
    {ProcessOutcome::End::TimedOut, &FfmpegRunOptions::time_limit, " after ", "", "after ",
     " without finishing"},
    {ProcessOutcome::End::Stalled, &FfmpegRunOptions::stall_limit, ": no progress for ", "",
     "after ", " without progress"},
    {ProcessOutcome::End::DidNotExit, &FfmpegRunOptions::exit_limit, ": not exited ",
     " after it closed its output", "", " after it closed its output without exiting"},
};

}  // namespace

// shared_fds and input_names start empty here; a caller that reads through a descriptor fills them
// in.
FfmpegContext ffmpeg_context(AppHandle& app) {
    return FfmpegContext{app.processes, ffmpeg_path(), process_encoder_choice()};
}

// Reads /proc/self/exe and prefers an executable ffmpeg in the same folder. If the link cannot be
// read, or that file is not executable, the bare name is left for the process runner to resolve.
fs::path ffmpeg_path() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path()) {
        fs::path beside = self.parent_path() / "ffmpeg";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    return "ffmpeg";
}

// The !(x > 0) form also catches NaN, so NaN, infinities, zero and negatives all become 0, giving
// the 120 s floor. Each media second adds 20 s, and media is capped at 36000 s. For example, 90 s
// of media gives 120 + 1800 = 1920 s, and the cap gives 720120 s.
std::chrono::milliseconds ffmpeg_time_limit_for(double media_seconds) {
    if (!(media_seconds > 0) || !std::isfinite(media_seconds)) media_seconds = 0;
    double seconds = 120.0 + 20.0 * std::min(media_seconds, 36000.0);
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// Returns valid UTF-8 unchanged. Otherwise the lead byte sets the expected sequence length, and a
// sequence is copied only if it fits and validates on its own. For example, 'a', 0xC3, 'b' gives
// 'a', U+FFFD, 'b', because 0xC3 followed by 'b' is no valid pair.
std::string lossy_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        if (len > 0 && i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            // Writes U+FFFD in UTF-8 and advances only one byte, so a valid sequence that starts
            // right after a bad byte survives.
            out.append("\xEF\xBF\xBD");
            i += 1;
        }
    }
    return out;
}

// native() hands over the path's bytes with no conversion.
std::string path_text(const fs::path& path) {
    return path.native();
}

// Drops one final LF, and a CR before it, then takes what follows the last remaining LF. For
// example, "a\nb\r\n" gives "b", while "\n" gives an empty line rather than none.
std::optional<std::string> last_output_line(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    size_t cut = text.rfind('\n');
    std::string_view line = cut == std::string_view::npos ? text : text.substr(cut + 1);
    return std::string(line);
}

// Copies every limit, the nice increment and the cancel pointer straight across, and takes
// shared_fds from the context, so each run inherits the context's descriptors.
ProcessRequest ffmpeg_request(const FfmpegContext& ffmpeg, std::vector<std::string> args,
                              const FfmpegRunOptions& options) {
    ProcessRequest request;
    request.program = ffmpeg.executable;
    request.args = std::move(args);
    request.time_limit = options.time_limit;
    request.stall_limit = options.stall_limit;
    request.exit_limit = options.exit_limit;
    request.cancel = options.cancel;
    request.nice_increment = options.nice_increment;
    request.shared_fds = ffmpeg.shared_fds;
    return request;
}

Status run_ffmpeg(const FfmpegContext& ffmpeg, const std::vector<std::string>& args,
                  const FfmpegRunOptions& options) {
    ProcessRequest request = ffmpeg_request(ffmpeg, args, options);
    // ffmpeg's output file comes last on its command line.
    if (!args.empty()) request.progress_file = args.back();
    auto outcome = ffmpeg.processes.run(request);
    // The process never started, so there is no stderr to log.
    if (!outcome) return AppError::message("ffmpeg failed to start: " + outcome.error().text());
    if (outcome->succeeded()) return {};

    std::string err = lossy_text(outcome->err);
    std::string command = "[ffmpeg] command failed: ffmpeg";
    for (const auto& arg : args) command += " " + arg;
    log_line(command);
    log_line("[ffmpeg] stderr:\n" + err);
    // Watchdog ends are checked before stderr is searched for a cause, because the run was ended
    // from outside.
    for (const WatchdogEnd& stop : kWatchdogEnds) {
        if (outcome->end != stop.end) continue;
        const std::string seconds = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(options.*stop.limit).count());
        log_line("[ffmpeg] stopped by the watchdog" + std::string(stop.logged_before) + seconds +
                 " s" + stop.logged_after);
        return AppError::message("ffmpeg: stopped " + std::string(stop.told_before) + seconds +
                                 " s" + stop.told_after);
    }
    if (outcome->end == ProcessOutcome::End::Cancelled) {
        return AppError::message("ffmpeg: cancelled");
    }
    // A recognised fault of the single named input outranks the generic last line.
    if (auto fault = input_fault(err, ffmpeg.input_names, options.product)) {
        return AppError::message(*fault);
    }
    // With stderr empty, the text falls back to "ffmpeg error".
    auto line = last_output_line(err);
    std::string said = "ffmpeg: " + with_input_names(line ? *line : std::string("ffmpeg error"),
                                                     ffmpeg.input_names);
    // ffmpeg ends a write that failed with a line of its own ("Conversion failed!"): what failed
    // is said earlier, in the system's words.
    if (auto full = no_room_said_in(err); full && !args.empty()) {
        // The output's folder goes to error_from_write with the write failure found in stderr, and
        // ffmpeg's own line is kept in parentheses.
        fs::path output = args.back();
        return AppError::io(error_from_write(*full, output.parent_path()).text() + " (" + said +
                            ")");
    }
    return AppError::message(said);
}

// Splits at the last dot only when that dot is not the first character, so a dot-file keeps its
// whole name as the stem. For example, "clip.v2.mp4" gives "clip.v2.tmp.mp4".
fs::path temp_output_path(const fs::path& target) {
    std::string name = target.filename().string();
    std::string stem = name;
    std::string extension;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    return target.parent_path() / (stem + ".tmp." + extension);
}

// fs::remove reports a missing file as false with no error. That case is turned into
// no_such_file_or_directory so it comes back as a failure too.
Status remove_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) && !ec)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return error_from_io(ec);
    return {};
}

// fs::rename replaces an existing target file; temp_output_path places the source in the target's
// own folder.
Status move_into_place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return error_from_io(ec);
    return {};
}

// Any of %, *, ? or { switches to the image2 demuxer with pattern matching off. For example,
// "shot%1.png" gives -noautorotate -f image2 -pattern_type none -i shot%1.png.
std::vector<std::string> picture_input_args(const std::string& path) {
    if (path.find_first_of("%*?{") == std::string::npos) return {"-noautorotate", "-i", path};
    return {"-noautorotate", "-f", "image2", "-pattern_type", "none", "-i", path};
}

// Each view is copied into a new string, so braced temporaries need to live only for the call.
void extend_args(std::vector<std::string>& args, std::initializer_list<std::string_view> more) {
    for (auto text : more) args.emplace_back(text);
}

void extend_args(std::vector<std::string>& args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
}

}  // namespace zorvo
