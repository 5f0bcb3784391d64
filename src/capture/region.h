#pragma once

#include <cstdint>
#include <optional>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

// A rectangle chosen in the region selector, in the selector page's CSS pixels relative to the
// overlay window's client area.
struct Region {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;
    double view_width = 0;
    double view_height = 0;
    std::optional<uint64_t> monitor;
    double frac_x = 0;
    double frac_y = 0;
    double frac_w = 0;
    double frac_h = 0;
};

// Reads a Region from an object (keys as the page sends them; unknown keys ignored) or from an
// array of 4 to 12 values in field order. A missing required value or a wrong type is refused
// with a text that names the field.
Result<Region> read_region(const Json& value);

// A rectangle of whole pixels inside an image.
struct PixelRect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Rounds half away from zero and converts to u32: NaN and negatives give 0, huge values saturate.
uint32_t round_to_u32(double value);

// The crop of a region over an image of image_width x image_height. The region's units are
// scaled by image/view when both view sizes are positive, else by image_scale. Clamped to the
// image; "invalid region" when nothing is left.
Result<PixelRect> region_crop(uint32_t image_width, uint32_t image_height, double image_scale,
                              const Region& region);

}  // namespace zorvo
