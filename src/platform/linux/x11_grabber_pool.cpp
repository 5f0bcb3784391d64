/*
 * Keeps idle grabbers for reuse. A PooledGrabber wraps one while it is in use and, when destroyed,
 * hands it back through a weak reference; if the pool is already gone, the grabber is simply
 * destroyed. take returns only a grabber whose rectangle matches exactly.
 */
#include "platform/linux/x11_grabber_pool.h"

#include <string>

#include "core/log.h"

namespace zorvo {

std::unique_ptr<X11Grabber> X11GrabberPool::take(int32_t x, int32_t y, uint32_t width,
                                                 uint32_t height) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((*it)->x() == x && (*it)->y() == y && (*it)->width() == width &&
            (*it)->height() == height) {
            auto grabber = std::move(*it);
            idle_.erase(it);
            return grabber;
        }
    }
    return nullptr;
}

void X11GrabberPool::give_back(std::unique_ptr<X11Grabber> grabber) {
    std::lock_guard lock(mutex_);
    // At the cap, the oldest idle grabber (first in the list) is dropped to make room.
    if (idle_.size() >= kMaxIdle) idle_.erase(idle_.begin());
    idle_.push_back(std::move(grabber));
}

void X11GrabberPool::log_priority(const PriorityOutcome& outcome) {
    {
        std::lock_guard lock(mutex_);
        // Logs only when the kind of grant differs from the last one logged, so repeated grabs
        // with the same outcome stay quiet.
        if (logged_grant_ == outcome.grant) return;
        logged_grant_ = outcome.grant;
    }
    const std::string at = "[capture] the screen grab runs at nice " + std::to_string(outcome.nice);
    switch (outcome.grant) {
        case PriorityGrant::direct:
            log_line(at + " (set directly)");
            break;
        case PriorityGrant::realtime_kit:
            log_line(at + " (lent by RealtimeKit)");
            break;
        case PriorityGrant::unchanged:
            log_line(at + " (as the thread that started it runs)");
            break;
        case PriorityGrant::refused:
            log_line(at + ", not raised: " + outcome.refusal);
            break;
    }
}

PooledGrabber::PooledGrabber(std::weak_ptr<X11GrabberPool> pool, std::unique_ptr<X11Grabber> inner)
    : pool_(std::move(pool)), inner_(std::move(inner)) {}

PooledGrabber::~PooledGrabber() {
    if (auto pool = pool_.lock()) pool->give_back(std::move(inner_));
}

// Raises the calling thread's priority, then reports the outcome through the pool if it still
// exists.
void PooledGrabber::raise_grabbing_thread_priority() {
    PriorityOutcome outcome = raise_calling_thread_priority();
    if (auto pool = pool_.lock()) pool->log_priority(outcome);
}

}  // namespace zorvo
