#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

// Whether a media file is complete enough to decode. Errors (Message): "<label> not found: <os
// text>", "<label> too small (N bytes), likely corrupt" (under 1024 bytes), "failed to probe
// <label>: <os text>", "<label> is corrupt or incomplete: <last ffmpeg line or 'unknown error'>".
// The decode test ("-v error -progress pipe:1 -i file -f null -") logs nothing. Blocks until
// ffmpeg ends.
Status validate_output(const FfmpegContext& ffmpeg, const std::filesystem::path& file,
                       std::string_view label, const FfmpegRunOptions& options = {});

// Checks `finished` with validate_output and only then moves it onto `target`, so that nothing
// stands under a capture's name before it is known to decode, and durably (place_durably), so that
// what the user is then told of, and the removal of what it was made from, outlive a power cut. A
// file that fails the check or the move stays where it was, for the caller to keep or remove.
// Errors: validate_output's, Io of the flush or the move.
Status place_checked(const FfmpegContext& ffmpeg, const std::filesystem::path& finished,
                     const std::filesystem::path& target, std::string_view label,
                     const FfmpegRunOptions& options = {});

// What ffmpeg decodes of a file's first picture stream, and whether the file has sound.
struct MediaContents {
    uint64_t video_frames = 0;
    // From the first decoded picture to the end of the last.
    double video_seconds = 0;
    bool has_sound = false;
};

// Decodes the file's picture to its end, as far as it goes: a file ffmpeg cannot open, or one
// without a picture, holds no frames. Errors: "failed to probe <file>: <os text>".
Result<MediaContents> probe_contents(const FfmpegContext& ffmpeg, const std::filesystem::path& file,
                                     const FfmpegRunOptions& options = {});

// Re-encodes into output at quality 20. input_args come first on the command line and must hold
// "-y", the input and its filters; the encoder, "-pix_fmt yuv420p -movflags +faststart" and the
// intermediate file (temp_output_path(output)) follow. A hardware result that does not decode
// cleanly (any stderr line, or a non-zero exit) is redone once with libx264, with a log line.
// Only a successful run's file is moved onto output; on failure the intermediate file stays.
Status encode_with_fallback(const FfmpegContext& ffmpeg, const std::vector<std::string>& input_args,
                            const std::filesystem::path& output,
                            const FfmpegRunOptions& options = {});

// Input-side arguments adapted to an encoder that needs a device and an upload filter (VAAPI):
// the device first, and the upload at the end of the last "-vf" chain (or a "-vf" of its own).
// Unchanged for every other encoder.
std::vector<std::string> adapt_for_encoder(std::vector<std::string> input_args,
                                           FfmpegEncoder encoder);

}  // namespace zorvo
