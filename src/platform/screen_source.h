#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace zorvo {

// A monitor in physical pixels of the virtual screen; right and bottom exclusive.
struct ScreenMonitor {
    std::string name;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool primary = false;
};

// One grabbed picture: 4 bytes a pixel in the order blue, green, red, alpha (alpha unused), rows
// top to bottom with no padding between them.
struct BgraFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// A picture in memory someone else owns: `height` rows of `width` BGRA pixels, `stride` bytes
// apart.
struct BgraView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;
};

inline BgraView view_of(const BgraFrame& frame) {
    return {frame.pixels.data(), frame.width, frame.height, size_t(frame.width) * 4};
}

// Grabs one fixed rectangle of the screen again and again, reusing its buffers.
class ScreenGrabber {
  public:
    virtual ~ScreenGrabber() = default;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    // The rectangle's current picture with the mouse cursor drawn in. The frame belongs to the
    // grabber and stays valid until the next grab or until the grabber is released; reusing it
    // spares a fresh multi-megabyte buffer (and its page faults) on every grab.
    virtual Result<const BgraFrame*> grab() = 0;
    // Called once on a thread that grabs on a frame clock, before its first grab. The grabber may
    // ask the system to serve that thread promptly when it wakes: a grab that comes half a frame
    // interval late leaves the frame's slot empty.
    virtual void enter_grabbing_thread() {}
    // Called once on that thread when its encoder and the encoder's threads run, just before the
    // first grab. The grabber may raise the thread above ordinary ones; threads it starts later
    // do not inherit that, and the encoder's threads, started before, keep their priority.
    virtual void raise_grabbing_thread_priority() {}
    // The same picture where the grab put it, without copying it (for X, the shared-memory image
    // the server wrote, cursor drawn in): a recording converts straight from it. Valid until the
    // next grab.
    virtual Result<BgraView> grab_view() {
        auto grabbed = grab();
        if (!grabbed) return grabbed.error();
        return view_of(**grabbed);
    }
};

// The screens of the display and grabbers for parts of them. Safe to use from any thread; each
// grabber belongs to one thread at a time.
class ScreenSource {
  public:
    virtual ~ScreenSource() = default;
    // Every monitor in the display's own order; empty when the display reports none.
    virtual Result<std::vector<ScreenMonitor>> monitors() = 0;
    // A grabber for the rectangle, which must lie on the screen.
    virtual Result<std::unique_ptr<ScreenGrabber>> open_grabber(int32_t x, int32_t y,
                                                                uint32_t width,
                                                                uint32_t height) = 0;
    // Whether a compositing manager draws the screen. Without one, a see-through window is not
    // redrawn from what lies beneath it, so whatever was painted on it stays.
    virtual bool composited() = 0;
};

}  // namespace zorvo
