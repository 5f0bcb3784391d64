#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

// The sound of a recording or segment: up to two WAV files that started `lead_sec` seconds before
// the video's first frame.
struct RecordedAudio {
    std::optional<std::filesystem::path> system;
    std::optional<std::filesystem::path> microphone;
    double lead_sec = 0;
    bool any() const { return system.has_value() || microphone.has_value(); }
};

// The mux arguments of mux_args with the sound aligned to the picture: each WAV input skips its
// lead, the output ends with the shorter stream and the sound is 48 kHz stereo AAC, so that
// segments joined later share one layout. With no WAV at all a silent track takes its place.
std::vector<std::string> aligned_mux_args(const std::filesystem::path& video,
                                          const RecordedAudio& audio,
                                          const std::filesystem::path& intermediate);

// Runs aligned_mux_args into temp_output_path(output) and moves the result onto output.
Status mux_aligned(const FfmpegContext& ffmpeg, const std::filesystem::path& video,
                   const RecordedAudio& audio, const std::filesystem::path& output,
                   const FfmpegRunOptions& options = {});

// Seconds as ffmpeg reads them, to the microsecond ("0.125000").
std::string seconds_text(double seconds);

}  // namespace zorvo
