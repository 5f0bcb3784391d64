/*
 * Checks, probes and re-encodes media files by running ffmpeg and reading its exit, error output
 * and progress report. validate_output refuses a missing or tiny file before decoding it fully
 * into the null muxer, and place_checked moves a file only after that check passes. probe_contents
 * makes two runs, one over the first picture stream that parses frame and time counters from the
 * progress lines, and one that decodes a single sound frame. encode_with_fallback builds the
 * command from the caller's input arguments, adapts them to the chosen encoder and writes to an
 * intermediate file. It decode-tests a hardware result, redoes it once with libx264 when needed,
 * and only then moves the file onto the output.
 */
#include "media/media_jobs.h"

#include <algorithm>
#include <optional>

#include "core/atomic_file.h"
#include "core/log.h"

namespace zorvo {

namespace fs = std::filesystem;

namespace {

// Decodes every packet into the null muxer and writes nothing, so a clean run means the whole file
// decodes; both validate_output and the hardware check in encode_with_fallback use it.
Result<ProcessOutcome> decode_test(const FfmpegContext& ffmpeg, const fs::path& file,
                                   const FfmpegRunOptions& options) {
    // Errors alone go to the error output, which tells a clean decode; the progress goes to the
    // standard output, so the watchdog sees a long decode advance.
    return ffmpeg.processes.run(ffmpeg_request(
        ffmpeg, {"-v", "error", "-progress", "pipe:1", "-i", path_text(file), "-f", "null", "-"},
        options));
}

}  // namespace

Status validate_output(const FfmpegContext& ffmpeg, const fs::path& file, std::string_view label,
                       const FfmpegRunOptions& options) {
    std::string name(label);
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return AppError::message(name + " not found: " + error_from_io(ec).text());
    // A file under 1024 bytes, such as an empty one, is refused without starting ffmpeg at all.
    if (size < 1024) {
        return AppError::message(name + " too small (" + std::to_string(size) +
                                 " bytes), likely corrupt");
    }
    auto outcome = decode_test(ffmpeg, file, options);
    // This branch covers only a run that could not take place; a run that ends badly is sorted out
    // below.
    if (!outcome)
        return AppError::message("failed to probe " + name + ": " + outcome.error().text());
    if (outcome->succeeded()) return {};
    std::string reason;
    // The watchdog's endings come first because they leave no error line worth quoting.
    if (outcome->end == ProcessOutcome::End::TimedOut) {
        reason = "the decode test did not finish in time";
    } else if (outcome->end == ProcessOutcome::End::Stalled) {
        reason = "the decode test stopped making progress";
    } else if (outcome->end == ProcessOutcome::End::DidNotExit) {
        reason = "the decode test did not exit after its output ended";
    } else {
        // With -v error the error output holds only ffmpeg's errors, so its last line is normally
        // its own reason.
        auto line = last_output_line(lossy_text(outcome->err));
        reason = line ? *line : "unknown error";
    }
    return AppError::message(name + " is corrupt or incomplete: " + reason);
}

Status place_checked(const FfmpegContext& ffmpeg, const fs::path& finished, const fs::path& target,
                     std::string_view label, const FfmpegRunOptions& options) {
    // Validation runs first; on any refusal the file stays at `finished`.
    if (auto valid = validate_output(ffmpeg, finished, label, options); !valid) return valid;
    return place_durably(finished, target);
}

namespace {

// The last "<key>=<number>" line of ffmpeg's progress report.
std::optional<int64_t> last_progress_value(std::string_view report, std::string_view key) {
    // Stays empty when no line matches, and each later match overwrites an earlier one, so
    // "frame=10\nframe=250\n" gives 250.
    std::optional<int64_t> value;
    const std::string prefix = std::string(key) + "=";
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        if (end == std::string_view::npos) end = report.size();
        std::string_view line = report.substr(at, end - at);
        if (line.starts_with(prefix)) {
            // A value that is not a number, such as N/A, throws and is skipped, which keeps the
            // previous value.
            try {
                value = std::stoll(std::string(line.substr(prefix.size())));
            } catch (const std::exception&) {
            }
        }
        // When the last line has no newline, end equals size and this step ends the loop.
        at = end + 1;
    }
    return value;
}

}  // namespace

Result<MediaContents> probe_contents(const FfmpegContext& ffmpeg, const fs::path& file,
                                     const FfmpegRunOptions& options) {
    auto picture = ffmpeg.processes.run(
        ffmpeg_request(ffmpeg,
                       {"-v", "error", "-progress", "pipe:1", "-i", path_text(file), "-map",
                        "0:v:0", "-an", "-f", "null", "-"},
                       options));
    // Only a failed launch is an error; a run that exits badly still yields whatever progress it
    // reported.
    if (!picture) {
        return AppError::message("failed to probe " + file.string() + ": " +
                                 picture.error().text());
    }
    MediaContents contents;
    // A missing or negative counter becomes zero.
    contents.video_frames =
        uint64_t(std::max<int64_t>(0, last_progress_value(picture->out, "frame").value_or(0)));
    // out_time_us is in microseconds, so 2500000 gives 2.5 seconds.
    contents.video_seconds =
        double(std::max<int64_t>(0, last_progress_value(picture->out, "out_time_us").value_or(0))) /
        1e6;
    // A file without a sound stream has nothing to map.
    auto sound = ffmpeg.processes.run(ffmpeg_request(ffmpeg,
                                                     {"-v", "error", "-i", path_text(file), "-map",
                                                      "0:a:0", "-frames:a", "1", "-f", "null", "-"},
                                                     options));
    // A failed launch and a failed exit both count as no sound; decoding one frame keeps this run
    // short.
    contents.has_sound = sound && sound->succeeded();
    return contents;
}

std::vector<std::string> adapt_for_encoder(std::vector<std::string> input_args,
                                           FfmpegEncoder encoder) {
    std::string upload = encoder_upload_filter(encoder);
    // An empty upload filter means the encoder needs no device, so the arguments pass through
    // unchanged.
    if (upload.empty()) return input_args;
    std::vector<std::string> args = encoder_input_args(encoder);
    bool patched = false;
    // Scans pairs from the end, so the last filter chain is extended: with
    // {"-y","-i","in","-vf","scale=2"}, i=4 finds "-vf" at 3 and the value becomes
    // "scale=2,<upload>".
    for (size_t i = input_args.size(); i-- > 1;) {
        if (input_args[i - 1] == "-vf" || input_args[i - 1] == "-filter:v") {
            input_args[i] += "," + upload;
            patched = true;
            break;
        }
    }
    extend_args(args, input_args);
    // Without a filter chain, the upload gets a -vf of its own after the input arguments.
    if (!patched) extend_args(args, {"-vf", upload});
    return args;
}

Status encode_with_fallback(const FfmpegContext& ffmpeg, const std::vector<std::string>& input_args,
                            const fs::path& output, const FfmpegRunOptions& options) {
    // ffmpeg writes only to the intermediate file, so `output` never holds a partial encode.
    fs::path intermediate = temp_output_path(output);
    const std::vector<std::string> tail{"-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                        path_text(intermediate)};
    const bool force = force_software_encoder();
    FfmpegEncoder encoder = force ? FfmpegEncoder::Libx264 : ffmpeg.encoders.choice(ffmpeg);

    std::vector<std::string> first = adapt_for_encoder(input_args, encoder);
    extend_args(first, encoder_args_for(encoder, 20));
    extend_args(first, tail);
    // A failed first run returns at once; only a result that fails to decode triggers the retry.
    if (auto ran = run_ffmpeg(ffmpeg, first, options); !ran) return ran;

    if (encoder != FfmpegEncoder::Libx264) {
        auto test = decode_test(ffmpeg, intermediate, options);
        // Any error output at all marks the file unclean, even when the exit is successful.
        bool clean = test && test->succeeded() && test->err.empty();
        if (!clean) {
            log_line(
                "[ffmpeg] hardware encode produced an undecodable file, retrying with libx264");
            // The retry starts from the unadapted input arguments, because libx264 needs neither
            // the device nor the upload filter.
            std::vector<std::string> second = input_args;
            extend_args(second, encoder_args_for(FfmpegEncoder::Libx264, 20));
            extend_args(second, tail);
            if (auto ran = run_ffmpeg(ffmpeg, second, options); !ran) return ran;
        }
    }
    // Reached only after a successful run, so only a finished encode is moved onto the output.
    return move_into_place(intermediate, output);
}

}  // namespace zorvo
