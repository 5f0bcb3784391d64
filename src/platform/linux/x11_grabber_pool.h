#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/thread_priority.h"
#include "platform/linux/x11_grabber.h"

namespace zorvo {

// A few released grabbers, kept with their shared memory already mapped: the first grab into
// fresh memory costs far more than the grab itself, and screenshots grab the same monitors again
// and again.
class X11GrabberPool {
  public:
    static constexpr size_t kMaxIdle = 4;

    // A kept grabber of exactly that rectangle, or none.
    std::unique_ptr<X11Grabber> take(int32_t x, int32_t y, uint32_t width, uint32_t height);
    // Keeps the grabber, dropping the longest kept one past kMaxIdle.
    void give_back(std::unique_ptr<X11Grabber> grabber);
    // Logs the priority a grabbing thread got, when it differs from what was logged last: every
    // recorded segment asks again, the log tells only what changed.
    void log_priority(const PriorityOutcome& outcome);

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<X11Grabber>> idle_;
    std::optional<PriorityGrant> logged_grant_;
};

// A grabber that goes back to its pool when released (or is closed, when the pool is gone).
class PooledGrabber final : public ScreenGrabber {
  public:
    PooledGrabber(std::weak_ptr<X11GrabberPool> pool, std::unique_ptr<X11Grabber> inner);
    ~PooledGrabber() override;

    uint32_t width() const override { return inner_->width(); }
    uint32_t height() const override { return inner_->height(); }
    Result<const BgraFrame*> grab() override { return inner_->grab(); }
    Result<BgraView> grab_view() override { return inner_->grab_view(); }
    void enter_grabbing_thread() override { inner_->enter_grabbing_thread(); }
    // A grab due every few milliseconds waits behind a game's threads at the same nice value;
    // a raised nice value puts it ahead of them. Where none is granted the thread keeps its
    // short slice.
    void raise_grabbing_thread_priority() override;

  private:
    std::weak_ptr<X11GrabberPool> pool_;
    std::unique_ptr<X11Grabber> inner_;
};

}  // namespace zorvo
