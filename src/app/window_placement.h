#pragma once

#include <cstdint>

#include "platform/windows.h"

namespace zorvo {

struct WindowPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WindowPosition&) const = default;
};

// length × scale truncated toward zero to int32; out-of-range values saturate, NaN gives 0.
int32_t scaled_length(double length, double scale);

// Saturating int32 arithmetic for placement sums.
int32_t saturate_i32(int64_t value);

// The capture toast: bottom right of its monitor's full rectangle, 20 scaled pixels in.
WindowPosition toast_position(const MonitorRect& monitor, WindowSize window);

}  // namespace zorvo
