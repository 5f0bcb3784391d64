/*
 * Draws the X cursor into a grabbed picture, one pixel at a time, skipping cursor pixels that fall
 * outside the picture.
 */
#include "platform/linux/x11_cursor_blend.h"

#include <algorithm>

namespace zorvo {

void draw_cursor(Display* display, uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                 int32_t origin_x, int32_t origin_y) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (cursor == nullptr) return;
    // The cursor image's top-left in picture coordinates is the pointer position, less the
    // hotspot, less the picture's screen origin; 64-bit so the sums cannot overflow.
    const int64_t left = int64_t(cursor->x) - cursor->xhot - origin_x;
    const int64_t top = int64_t(cursor->y) - cursor->yhot - origin_y;
    for (int64_t cy = 0; cy < cursor->height; ++cy) {
        const int64_t fy = top + cy;
        if (fy < 0 || fy >= height) continue;
        for (int64_t cx = 0; cx < cursor->width; ++cx) {
            const int64_t fx = left + cx;
            if (fx < 0 || fx >= width) continue;
            const uint32_t argb = uint32_t(cursor->pixels[cy * cursor->width + cx]);
            const uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            uint8_t* px = pixels + size_t(fy) * stride + size_t(fx) * 4;
            const uint32_t inverse = 255 - alpha;
            // Premultiplied "over": source plus destination scaled by 255 - alpha. With alpha 128,
            // source 100 on destination 200 gives 100 + 200 * 127 / 255 = 199. The ARGB low byte
            // (blue) goes to byte 0, and the picture's fourth byte is left as it was.
            px[0] = uint8_t(std::min<uint32_t>(255, (argb & 0xFF) + px[0] * inverse / 255));
            px[1] = uint8_t(std::min<uint32_t>(255, ((argb >> 8) & 0xFF) + px[1] * inverse / 255));
            px[2] = uint8_t(std::min<uint32_t>(255, ((argb >> 16) & 0xFF) + px[2] * inverse / 255));
        }
    }
    XFree(cursor);
}

}  // namespace zorvo
