#pragma once

#include <cstdint>
#include <vector>

#include "capture/frozen_capture.h"
#include "core/result.h"
#include "platform/screen_source.h"

namespace zorvo {

// The largest desktop we compose: larger bounding boxes are refused instead of allocating
// gigabytes (a 16K x 16K desktop is 1 GiB of RGBA).
inline constexpr uint64_t kMaxDesktopPixels = uint64_t(16384) * 16384;

struct BoundingBox {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 1;
    int64_t height = 1;
};

// The smallest rectangle holding every monitor, at least 1x1; computed in 64 bits.
BoundingBox monitors_bounding_box(const std::vector<ScreenMonitor>& monitors);

// One grab of a monitor as RGBA (alpha 255). Fails when the grab is empty.
Result<FrozenCapture> capture_monitor(ScreenSource& screens, const ScreenMonitor& monitor);

// Every monitor grabbed once and composed over their bounding box; areas no monitor covers stay
// transparent black and a later monitor wins an overlap. A monitor that cannot be grabbed is
// left out, but when none can be grabbed the capture fails.
Result<FrozenCapture> capture_desktop(ScreenSource& screens);

}  // namespace zorvo
