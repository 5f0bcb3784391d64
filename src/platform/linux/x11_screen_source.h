#pragma once

#include <memory>
#include <string>

#include "platform/screen_source.h"

namespace zorvo {

class X11GrabberPool;

// Screens of an X display: monitors from XRandR (they include monitors made with
// `xrandr --setmonitor`, which GDK does not list), grabs through shared memory (plain XGetImage
// when the server has no MIT-SHM) with the cursor drawn in from XFixes. Each grabber opens its
// own connection, so grabbers on different threads never share one. A few released grabbers
// are kept for the next grab of the same rectangle.
class X11ScreenSource final : public ScreenSource {
  public:
    // display_name: as for XOpenDisplay; empty means $DISPLAY.
    explicit X11ScreenSource(std::string display_name = {});
    ~X11ScreenSource() override;

    Result<std::vector<ScreenMonitor>> monitors() override;
    Result<std::unique_ptr<ScreenGrabber>> open_grabber(int32_t x, int32_t y, uint32_t width,
                                                        uint32_t height) override;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    bool composited() override;

  private:
    std::string display_name_;
    std::shared_ptr<X11GrabberPool> pool_;
};

}  // namespace zorvo
