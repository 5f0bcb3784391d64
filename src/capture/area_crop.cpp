/*
 * Maps a region selected over the whole-desktop overlay onto a crop of one monitor's recorded
 * frame. Page units become physical desktop pixels, which are then clipped to the recorded monitor
 * and rescaled to the frame's size. Each resulting number is rounded down to an even integer and
 * kept inside the frame.
 */
#include "capture/area_crop.h"

#include <algorithm>
#include <cmath>

namespace zorvo {
namespace {

double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

int64_t round_even_down(double value) {
    double rounded = std::round(value);
    // NaN also fails this test, so both non-positive and NaN results give 0, and the cap keeps the
    // int64 conversion in range. Clearing the low bit rounds down to even: for example, 9.4 rounds
    // to 9 and becomes 8.
    if (!(rounded > 0)) return 0;
    if (rounded > 1e12) rounded = 1e12;
    return int64_t(rounded) & ~int64_t(1);
}

}  // namespace

Result<AreaCrop> area_crop(const Region& region, const BoundingBox& desktop,
                           const ScreenMonitor& recorded, uint32_t frame_width,
                           uint32_t frame_height) {
    if (frame_width < 2 || frame_height < 2 || recorded.width <= 0 || recorded.height <= 0) {
        return AppError::message("invalid region");
    }
    double sx = 1.0, sy = 1.0;
    // With a view size, the scale maps the page onto the desktop's pixels; for example, a
    // 3840-wide desktop shown 1920 wide gives 2. Without a view size the region's own scale is
    // used, and without either the page units count as pixels.
    if (region.view_width > 0 && region.view_height > 0) {
        sx = double(desktop.width) / region.view_width;
        sy = double(desktop.height) / region.view_height;
    } else if (region.scale > 0 && std::isfinite(region.scale)) {
        sx = sy = region.scale;
    }
    // The selection in physical pixels of the virtual screen.
    double left = desktop.left + finite_or_zero(region.x) * sx;
    double top = desktop.top + finite_or_zero(region.y) * sy;
    double right = left + std::max(0.0, finite_or_zero(region.width)) * sx;
    double bottom = top + std::max(0.0, finite_or_zero(region.height)) * sy;
    // Clipped to the recorded monitor, relative to its corner.
    left = std::clamp(left - recorded.x, 0.0, double(recorded.width));
    right = std::clamp(right - recorded.x, 0.0, double(recorded.width));
    top = std::clamp(top - recorded.y, 0.0, double(recorded.height));
    bottom = std::clamp(bottom - recorded.y, 0.0, double(recorded.height));
    if (right - left <= 0 || bottom - top <= 0) {
        return AppError::message("the selected area is not on the recorded screen");
    }
    // The frame may be a little smaller than the monitor (even sizes).
    double fx = double(frame_width) / recorded.width;
    double fy = double(frame_height) / recorded.height;
    AreaCrop crop;
    crop.width =
        std::clamp<int64_t>(round_even_down((right - left) * fx), 2, int64_t(frame_width & ~1u));
    crop.height =
        std::clamp<int64_t>(round_even_down((bottom - top) * fy), 2, int64_t(frame_height & ~1u));
    // Even edges keep the 4:2:0 chroma planes aligned.
    crop.x = std::min<int64_t>(round_even_down(left * fx), (frame_width & ~1u) - crop.width);
    crop.y = std::min<int64_t>(round_even_down(top * fy), (frame_height & ~1u) - crop.height);
    return crop;
}

}  // namespace zorvo
