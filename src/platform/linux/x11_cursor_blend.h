#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/x11_headers.h"

namespace zorvo {

// Alpha-blends the display's cursor image (from XFixes, premultiplied ARGB) onto a BGRA picture
// of width x height pixels, rows `stride` bytes apart, whose top-left corner is at
// (origin_x, origin_y) on the screen. The display must have the XFixes extension.
void draw_cursor(Display* display, uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                 int32_t origin_x, int32_t origin_y);

}  // namespace zorvo
