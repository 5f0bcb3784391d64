#pragma once

// Screens that pass a real source through and let a test watch or bend its grabs: a wrapper
// overrides only what it changes, so every other call (the grabbing thread's hooks included)
// reaches the real grabber as in the program.

#include <memory>
#include <utility>
#include <vector>

#include "platform/screen_source.h"

namespace zorvo::testing {

// A grabber that forwards every call to the one it wraps.
class ForwardingGrabber : public ScreenGrabber {
  public:
    explicit ForwardingGrabber(std::unique_ptr<ScreenGrabber> inner) : inner_(std::move(inner)) {}
    uint32_t width() const override { return inner_->width(); }
    uint32_t height() const override { return inner_->height(); }
    Result<const BgraFrame*> grab() override { return inner_->grab(); }
    Result<BgraView> grab_view() override { return inner_->grab_view(); }
    void enter_grabbing_thread() override { inner_->enter_grabbing_thread(); }
    void raise_grabbing_thread_priority() override { inner_->raise_grabbing_thread_priority(); }

  private:
    std::unique_ptr<ScreenGrabber> inner_;
};

// A source that forwards to `inner` and hands out its grabbers as `wrap` makes them.
class WrappingScreenSource : public ScreenSource {
  public:
    explicit WrappingScreenSource(ScreenSource& inner) : inner_(inner) {}
    Result<std::vector<ScreenMonitor>> monitors() override { return inner_.monitors(); }
    bool composited() override { return inner_.composited(); }
    Result<std::unique_ptr<ScreenGrabber>> open_grabber(int32_t x, int32_t y, uint32_t width,
                                                        uint32_t height) override {
        auto grabber = inner_.open_grabber(x, y, width, height);
        if (!grabber) return grabber.error();
        return wrap(std::move(*grabber));
    }

  protected:
    virtual std::unique_ptr<ScreenGrabber> wrap(std::unique_ptr<ScreenGrabber> grabber) = 0;

  private:
    ScreenSource& inner_;
};

}  // namespace zorvo::testing
