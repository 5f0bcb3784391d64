#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace zorvo {

// A value reachable only under its mutex: with() runs fn on it while the lock is held, so holders
// naturally copy what they need out and let go at once.
template <class T>
class Guarded {
  public:
    template <class Fn>
    auto with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }
    template <class Fn>
    auto with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }
    // Waits, without holding the lock, until ready(value) holds, then runs fn on the value under
    // the lock. Only a notify_changed() after a change makes a waiter look again.
    template <class Ready, class Fn>
    auto with_once(Ready&& ready, Fn&& fn) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready(std::as_const(value_)); });
        return std::forward<Fn>(fn)(value_);
    }
    void notify_changed() { changed_.notify_all(); }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    T value_{};
};

}  // namespace zorvo
