#pragma once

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

  private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace zorvo
