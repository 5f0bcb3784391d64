#include "recording/aligned_mux.h"

#include <algorithm>
#include <cstdio>

#include "media/media_jobs.h"

namespace zorvo {
namespace fs = std::filesystem;

std::string seconds_text(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, seconds));
    return text;
}

std::vector<std::string> aligned_mux_args(const fs::path& video, const RecordedAudio& audio,
                                          const fs::path& intermediate) {
    std::vector<std::string> args;
    if (audio.any()) {
        args = mux_args(video, audio.system, audio.microphone, intermediate);
        // Every input after the video is a WAV file: skip the sound recorded before the picture.
        bool first = true;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] != "-i") continue;
            if (first) {
                first = false;
                continue;
            }
            args.insert(args.begin() + std::ptrdiff_t(i), {"-ss", seconds_text(audio.lead_sec)});
            i += 2;
        }
    } else {
        args = {"-y",
                "-fflags",
                "+genpts",
                "-avoid_negative_ts",
                "make_zero",
                "-i",
                path_text(video),
                "-f",
                "lavfi",
                "-i",
                "anullsrc=r=48000:cl=stereo",
                "-map",
                "0:v:0",
                "-map",
                "1:a:0",
                "-c:v",
                "copy",
                "-c:a",
                "aac",
                "-b:a",
                "192k",
                "-movflags",
                "+faststart",
                path_text(intermediate)};
    }
    // Same sound layout in every file, and no sound running past the picture.
    args.insert(args.end() - 1, {"-ar", "48000", "-ac", "2", "-shortest"});
    return args;
}

Status mux_aligned(const FfmpegContext& ffmpeg, const fs::path& video, const RecordedAudio& audio,
                   const fs::path& output, const FfmpegRunOptions& options) {
    fs::path intermediate = temp_output_path(output);
    if (auto ran = run_ffmpeg(ffmpeg, aligned_mux_args(video, audio, intermediate), options);
        !ran) {
        return ran;
    }
    return move_into_place(intermediate, output);
}

}  // namespace zorvo
