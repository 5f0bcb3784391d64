#pragma once

#include <cstdint>

#include "platform/linux/x11_error_router.h"
#include "platform/linux/x11_headers.h"
#include "platform/screen_source.h"

namespace zorvo {

// Grabs one rectangle of the root window on a connection of its own: through shared memory, or
// plain XGetImage when the server has no MIT-SHM (or refuses the attach), with the cursor drawn
// in when the server has XFixes.
class X11Grabber final : public ScreenGrabber {
  public:
    X11Grabber(DisplayPtr display, int32_t x, int32_t y, uint32_t width, uint32_t height);
    ~X11Grabber() override;
    X11Grabber(const X11Grabber&) = delete;
    X11Grabber& operator=(const X11Grabber&) = delete;

    // Sets up the shared memory where the server offers it; without it grabs go the plain way.
    Status init();

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    Display* display() const { return display_.get(); }
    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }

    // Each grab runs a few milliseconds after a wake-up; a short slice lets it pre-empt threads
    // that run out the default one (a game's, the encoder's) instead of queueing behind them.
    void enter_grabbing_thread() override;
    Result<const BgraFrame*> grab() override;
    Result<BgraView> grab_view() override;

  private:
    Status drop_shm();

    DisplayPtr display_;
    int32_t x_, y_;
    uint32_t width_, height_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    // The last picture of a grab without shared memory, kept until the next grab.
    XImage* plain_image_ = nullptr;
    bool shm_attached_ = false;
    bool has_xfixes_ = false;
    BgraFrame frame_;
};

// Whether the rectangle lies whole on the root window; root_w and root_h get the root window's
// size as the server sees it now (false, and them untouched, when it cannot be asked).
bool rect_on_root(Display* d, int32_t x, int32_t y, uint32_t width, uint32_t height,
                  int64_t& root_w, int64_t& root_h);

}  // namespace zorvo
