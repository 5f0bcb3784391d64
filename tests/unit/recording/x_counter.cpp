#include "unit/recording/x_counter.h"

#include <X11/Xlib.h>

#include <chrono>

namespace zorvo::testing {
namespace {

uint32_t grey(int level) {
    uint32_t v = uint32_t(level * 16 + 8);
    return v << 16 | v << 8 | v;
}

}  // namespace

int counter_of(const uint8_t* greys) {
    int value = 0;
    for (int digit = kCounterDigits - 1; digit >= 0; --digit)
        value = value * 16 + greys[digit] / 16;
    return value;
}

Counter::Counter(const std::string& display, std::chrono::milliseconds step) {
    thread_ = std::thread([this, display, step] {
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr) return;
        Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        XSetSubwindowMode(d, gc, IncludeInferiors);
        int width = DisplayWidth(d, DefaultScreen(d));
        int height = DisplayHeight(d, DefaultScreen(d));
        Pixmap picture = XCreatePixmap(d, root, unsigned(width), unsigned(height),
                                       unsigned(DefaultDepth(d, DefaultScreen(d))));
        auto start = std::chrono::steady_clock::now();
        for (int t = 0; !stop_; ++t) {
            // Grey levels only (the picture's brightness survives encoding best), four bits a
            // column.
            for (int digit = 0; digit < kCounterDigits; ++digit) {
                int left = width * digit / kCounterDigits;
                int right = width * (digit + 1) / kCounterDigits;
                XSetForeground(d, gc, grey(t >> (4 * digit) & 15));
                XFillRectangle(d, picture, gc, left, 0, unsigned(right - left), unsigned(height));
            }
            XCopyArea(d, picture, root, gc, 0, 0, unsigned(width), unsigned(height), 0, 0);
            XSync(d, False);
            shown_.store(t % kCounterWrap);
            std::this_thread::sleep_until(start + step * (t + 1));
        }
        XFreePixmap(d, picture);
        XFreeGC(d, gc);
        XCloseDisplay(d);
    });
}

Counter::~Counter() {
    stop_ = true;
    thread_.join();
}

}  // namespace zorvo::testing
