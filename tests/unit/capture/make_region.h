#pragma once

#include "capture/region.h"

namespace zorvo {

// A region from its leading fields; the rest keep their defaults.
inline Region make_region(double x, double y, double width, double height, double scale = 1.0,
                          double view_width = 0, double view_height = 0) {
    Region region;
    region.x = x;
    region.y = y;
    region.width = width;
    region.height = height;
    region.scale = scale;
    region.view_width = view_width;
    region.view_height = view_height;
    return region;
}

}  // namespace zorvo
