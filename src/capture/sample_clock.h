#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zorvo {

// When a sound capture's first sample was taken, on the steady clock, as the sound server's own
// timing tells it: each read gives the moment it returned, less the server's latency (how long
// ago the sample after the read ones was taken), less the samples read so far. A read whose
// thread woke late only gives a later moment, so the earliest of the recent reads wins.
class SampleClock {
  public:
    using Clock = std::chrono::steady_clock;

    // After a read returned at `returned` with `frames_read` sample frames read in all.
    void note_read(Clock::time_point returned, std::optional<std::chrono::microseconds> latency,
                   uint64_t frames_read, uint32_t sample_rate);
    // None before the first read.
    std::optional<Clock::time_point> first_sample_at() const;
    // The moment the sample at `position` (counted from the first) was taken.
    std::optional<Clock::time_point> sample_time(int64_t position) const;
    // The position of the sample taken at `at`, rounded to the nearest; may lie outside what was
    // read.
    std::optional<int64_t> position_at(Clock::time_point at) const;

  private:
    // Half a second of 10 ms reads: a server that reports a wrong latency while it settles is
    // forgotten one block later.
    static constexpr int kBlockReads = 50;
    mutable std::mutex mutex_;
    uint32_t sample_rate_ = 0;
    int64_t estimate_ns_ = INT64_MAX;
    int64_t block_min_ns_ = INT64_MAX;
    int64_t previous_block_min_ns_ = INT64_MAX;
    int block_reads_ = 0;
};

}  // namespace zorvo
