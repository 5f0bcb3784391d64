#pragma once

#include <cstdint>
#include <vector>

namespace zorvo {

// A desktop capture: RGBA bytes over the bounding box of all monitors in physical pixels, rows
// top to bottom without padding. Pixel (0, 0) is the smallest left and top edge of all monitors.
struct FrozenCapture {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    // Region units to image pixels when a region carries no view size; 1.0 for desktop captures.
    double scale = 1.0;
};

}  // namespace zorvo
