#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "discord/image_probe.h"
#include "discord/presence_ticker.h"
#include "platform/process_list.h"

namespace zorvo::testing {

// A process list the test sets; counts how often it was read.
class FakeProcessList final : public ProcessList {
  public:
    void set(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        names_ = std::move(names);
    }
    std::vector<std::string> image_names() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return names_;
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> names_;
    int reads_ = 0;
};

// Answers from a set of available URLs and records every URL asked.
class FakeImageProbe final : public ImageProbe {
  public:
    FakeImageProbe(std::set<std::string> available, std::vector<std::string>& log)
        : available_(std::move(available)), log_(log) {}
    bool available(const std::string& url) override {
        log_.push_back(url);
        return available_.count(url) > 0;
    }

  private:
    std::set<std::string> available_;
    std::vector<std::string>& log_;
};

// Lets the test run the worker's rounds one at a time: every tick wakes each worker that is
// asleep at that moment exactly once.
class StepTicker final : public PresenceTicker {
  public:
    void wait(std::chrono::milliseconds, const std::atomic<uint64_t>& generation,
              uint64_t mine) override {
        std::unique_lock lock(mutex_);
        ++waits_;
        changed_.notify_all();
        uint64_t round = round_;
        changed_.wait(lock, [&] { return round_ != round || generation.load() != mine; });
    }
    void wake_all() override {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    void tick() {
        std::lock_guard lock(mutex_);
        ++round_;
        changed_.notify_all();
    }
    // Waits until workers have gone to sleep `count` times in all.
    bool wait_for_sleeps(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waits_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waits_ = 0;
    uint64_t round_ = 0;
};

}  // namespace zorvo::testing
