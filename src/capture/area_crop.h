#pragma once

#include <cstdint>

#include "capture/desktop_capture.h"
#include "capture/region.h"
#include "core/result.h"

namespace zorvo {

// The crop of an area recording in the recorded frame, as whole even-sized pixels.
struct AreaCrop {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const AreaCrop&) const = default;
};

// Maps a selection made over the overlay (which spans `desktop`, the bounding box of all monitors)
// onto the frame recorded from `recorded` (frame_width x frame_height): page units to physical
// pixels through the view size (or the region's scale), then relative to the recorded monitor,
// clipped to it and scaled to the frame. All four numbers are made even (width and height at least
// 2); a selection at the left or top edge starts at 0, and the crop always stays inside the frame.
// A selection that does not touch the recorded monitor is refused.
Result<AreaCrop> area_crop(const Region& region, const BoundingBox& desktop,
                           const ScreenMonitor& recorded, uint32_t frame_width,
                           uint32_t frame_height);

}  // namespace zorvo
