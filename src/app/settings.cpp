/*
 * Brings stored values into range: a clip length of 2 gives 5, fps 0 gives 60, and fps 300 gives
 * 240.
 */
#include "app/settings.h"

#include <algorithm>

namespace zorvo {

uint32_t effective_clip_length_sec(uint32_t clip_length_sec) {
    return std::clamp(clip_length_sec, kMinClipLengthSec, kMaxClipLengthSec);
}

uint32_t effective_fps(uint32_t fps) {
    if (fps == 0) return 60;
    return std::min(fps, kMaxFps);
}

}  // namespace zorvo
