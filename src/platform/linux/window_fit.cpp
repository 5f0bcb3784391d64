/*
 * Cuts each configured size to the work area. With a 1200x800 window and a 900x600 minimum on an
 * 800x560 area, both the size and the minimum become 800x560.
 */
#include "platform/linux/window_fit.h"

#include <algorithm>

namespace zorvo {

WindowSizes fit_to_work_area(const WindowConfig& config, int area_width, int area_height) {
    WindowSizes sizes{config.width, config.height, config.min_width, config.min_height};
    if (area_width <= 0 || area_height <= 0) return sizes;
    sizes.width = std::min(sizes.width, area_width);
    sizes.height = std::min(sizes.height, area_height);
    sizes.min_width = std::min(sizes.min_width, area_width);
    sizes.min_height = std::min(sizes.min_height, area_height);
    return sizes;
}

}  // namespace zorvo
