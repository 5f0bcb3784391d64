#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/settings.h"

namespace zorvo {

struct AppHandle;

namespace bench {

// What the save cost benchmark takes from the recording benchmark's harness: a program handle
// whose buffer records the private X server `display` (1920x1080) and a sound server whose
// microphone plays a tone, the settings saved for it, and a folder of its own to work in.
struct SaveCostHarness {
    AppHandle& handle;
    Settings settings;
    std::string display;
    std::filesystem::path work;
};

// What one clip save costs: a clip's worth of segments made by the buffer over a picture that
// changes every frame, then, with the buffer stopped, the save's re-encode and check as the
// program runs them, the same re-encode with bounded threads, and the segments' plain
// concatenation: wall time, CPU, peak memory of each ffmpeg run, and whether each result plays
// to its end with clean joins. Prints figures; never fails on them.
void save_cost(SaveCostHarness& harness, uint32_t clip_seconds, uint32_t fps);

}  // namespace bench
}  // namespace zorvo
