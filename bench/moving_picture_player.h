#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace zorvo::bench {

// Moving content for the recording benchmarks: half a second of testsrc2 kept in the X server of
// `display` by zorvo_moving_picture (built beside the benchmarks) and shown again and again at
// 60 fps, so every frame differs from the one before whatever the load (a player drawing each
// frame showed about 24 a second on two busy cores, and a repeated frame costs an encoder far
// less than a new one). Returns once the first frame is on the screen; a player that did not get
// there within a minute is stopped and returned not started.
inline testing::ChildProcess start_moving_picture(const std::string& display, int width,
                                                  int height) {
    const std::string player =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zorvo_moving_picture")
            .string();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    testing::ChildProcess picture(
        {"sh", "-c",
         "ffmpeg -v error -f lavfi -i testsrc2=size=" + size +
             ":rate=60 -frames:v 30 -pix_fmt bgr0 -f rawvideo - | DISPLAY=" + display + " '" +
             player + "' " + std::to_string(width) + " " + std::to_string(height) + " 60"},
        testing::ChildOptions::reading_output());
    if (picture.read_line(std::chrono::minutes(1)) != "ready") return {};
    return picture;
}

}  // namespace zorvo::bench
