#pragma once

// Short clips made at test time by ffmpeg from its built-in sources, so no media file is kept in
// the repository and every test says what its clip holds.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace zorvo::testing {

struct TestClip {
    // The picture: one of ffmpeg's sources ("testsrc", "testsrc2", "color=c=blue"); empty for
    // sound alone.
    std::string picture = "testsrc";
    int width = 320;
    int height = 240;
    int rate = 25;
    // Zero: a picture without end (for a player; a file needs a length).
    double seconds = 3;
    // A sine tone of this frequency as the sound; zero for none.
    int tone_hz = 440;
    // Only the first picture, as a still image (the file name's extension picks its format).
    bool one_frame = false;
};

inline std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// The clip's picture as ffmpeg's lavfi input names it.
inline std::string picture_source(const TestClip& clip) {
    std::string source = clip.picture + (clip.picture.find('=') == std::string::npos ? "=" : ":") +
                         "size=" + std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                         ":rate=" + std::to_string(clip.rate);
    if (clip.seconds > 0) source += ":d=" + seconds_text(clip.seconds);
    return source;
}

// ffmpeg's arguments that write the clip to `out`: H.264 (with AAC sound) in a file any player
// starts at once for a video, the format the name asks for otherwise.
inline std::vector<std::string> test_clip_arguments(const TestClip& clip,
                                                    const std::filesystem::path& out) {
    std::vector<std::string> args = {"-v", "error", "-y"};
    const bool picture = !clip.picture.empty();
    if (picture) args.insert(args.end(), {"-f", "lavfi", "-i", picture_source(clip)});
    if (clip.tone_hz > 0 && !clip.one_frame) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(clip.tone_hz) +
                                     ":duration=" + seconds_text(clip.seconds)});
    }
    if (clip.one_frame) {
        args.insert(args.end(), {"-frames:v", "1"});
    } else if (picture) {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 "-movflags", "+faststart"});
        if (clip.tone_hz > 0) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    }
    args.push_back(out.string());
    return args;
}

// Makes the clip; a failure says what ffmpeg said.
inline ProcessResult make_test_clip(const TestClip& clip, const std::filesystem::path& out) {
    std::vector<std::string> argv = {"ffmpeg"};
    auto args = test_clip_arguments(clip, out);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, std::chrono::minutes(5));
}

}  // namespace zorvo::testing
