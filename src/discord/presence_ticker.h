#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zorvo {

// Paces the presence worker. Tests replace it to run the worker's rounds one by one.
class PresenceTicker {
  public:
    virtual ~PresenceTicker() = default;
    // Returns after `period`, or as soon as `generation` differs from `mine` (checked again at
    // each wake_all, which callers make after changing it).
    virtual void wait(std::chrono::milliseconds period, const std::atomic<uint64_t>& generation,
                      uint64_t mine) = 0;
    // Makes every current wait look at its generation again.
    virtual void wake_all() = 0;
};

// Sleeps on the steady clock.
class SteadyPresenceTicker final : public PresenceTicker {
  public:
    void wait(std::chrono::milliseconds period, const std::atomic<uint64_t>& generation,
              uint64_t mine) override {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, period, [&] { return generation.load() != mine; });
    }
    void wake_all() override {
        // Taking the lock orders this after a waiter's check of its generation.
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace zorvo
