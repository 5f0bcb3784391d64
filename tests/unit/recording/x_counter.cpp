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

int tick_of(uint8_t left, uint8_t right) {
    return (right / 16) * 16 + left / 16;
}

Counter::Counter(const std::string& display) {
    thread_ = std::thread([this, display] {
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr) return;
        Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        XSetSubwindowMode(d, gc, IncludeInferiors);
        int width = DisplayWidth(d, DefaultScreen(d));
        int height = DisplayHeight(d, DefaultScreen(d));
        auto start = std::chrono::steady_clock::now();
        for (int t = 0; !stop_; ++t) {
            // Grey levels only (the picture's brightness survives encoding best): the low four bits
            // on the left half, the next four on the right.
            XSetForeground(d, gc, grey(t % 16));
            XFillRectangle(d, root, gc, 0, 0, unsigned(width / 2), unsigned(height));
            XSetForeground(d, gc, grey(t / 16 % 16));
            XFillRectangle(d, root, gc, width / 2, 0, unsigned(width - width / 2),
                           unsigned(height));
            XFlush(d);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100) * (t + 1));
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    });
}

Counter::~Counter() {
    stop_ = true;
    thread_.join();
}

}  // namespace zorvo::testing
