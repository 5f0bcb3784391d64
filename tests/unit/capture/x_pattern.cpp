#include "unit/capture/x_pattern.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorvo::testing {

// The colour the test pattern has at (x, y): four quadrants and a diagonal stripe, so a shifted,
// mirrored or colour-swapped capture cannot match.
uint32_t pattern_rgb(int x, int y) {
    if ((x + y) % 97 < 6) return 0xFFFFFF;
    if (x < kPatternWidth / 2) return y < kPatternHeight / 2 ? 0xD02010 : 0x10C040;
    return y < kPatternHeight / 2 ? 0x2040E0 : 0xF0E030;
}

// Paints the pattern as the root window's background; the server keeps it after we leave.
bool paint_root(const std::string& display_name) {
    Display* d = XOpenDisplay(display_name.c_str());
    if (d == nullptr) return false;
    Window root = DefaultRootWindow(d);
    int depth = DefaultDepth(d, DefaultScreen(d));
    Pixmap pixmap = XCreatePixmap(d, root, kPatternWidth, kPatternHeight, unsigned(depth));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XImage* image = XGetImage(d, pixmap, 0, 0, kPatternWidth, kPatternHeight, AllPlanes, ZPixmap);
    for (int y = 0; y < kPatternHeight; ++y) {
        for (int x = 0; x < kPatternWidth; ++x) XPutPixel(image, x, y, pattern_rgb(x, y));
    }
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, kPatternWidth, kPatternHeight);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace zorvo::testing
