/*
 * Computes window placement in int32 screen coordinates: sums are done in int64 and then
 * saturated, so an extreme monitor rectangle or scale clamps to the int32 range instead of
 * wrapping.
 */
#include "app/window_placement.h"

#include <cmath>
#include <limits>

namespace zorvo {

int32_t saturate_i32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t scaled_length(double length, double scale) {
    // Truncating first lets NaN be caught by its own check, while an infinite product saturates
    // through the range checks below.
    double value = std::trunc(length * scale);
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

WindowPosition toast_position(const MonitorRect& monitor, WindowSize window) {
    int64_t margin = scaled_length(20.0, monitor.scale);
    // For example, a monitor at x 0 and 1920 wide, a window 400 wide and scale 1.5 (margin 30)
    // give x = 1920 - 400 - 30 = 1490.
    int64_t x = int64_t{monitor.x} + monitor.width - window.width - margin;
    int64_t y = int64_t{monitor.y} + monitor.height - window.height - margin;
    return {saturate_i32(x), saturate_i32(y)};
}

}  // namespace zorvo
