#pragma once

#include "platform/window_config.h"

namespace zorvo {

// A window's first and smallest size in logical pixels.
struct WindowSizes {
    int width = 0;
    int height = 0;
    int min_width = 0;  // 0: none
    int min_height = 0;
    bool operator==(const WindowSizes&) const = default;
};

// The configured sizes, each cut to the work area (logical pixels) of the monitor the window
// opens on: a screen scaled up can be smaller than a window's configured minimum. A work area
// without a size leaves them as configured.
WindowSizes fit_to_work_area(const WindowConfig& config, int area_width, int area_height);

}  // namespace zorvo
