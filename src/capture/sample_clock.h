#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace zorvo {

// When a sound capture's first sample was taken, on the steady clock, as the sound server's own
// timing tells it: each read gives the moment it returned, less the server's latency (how long
// ago the sample after the read ones was taken, which grows when the reader wakes late), less
// the samples read so far. The server's figure wavers either way around the truth, so the median
// of the last second of reads is taken.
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
    // A second of 10 ms reads: a server that reports a wrong latency while it settles is
    // outvoted within half of it.
    static constexpr size_t kReadsKept = 100;
    mutable std::mutex mutex_;
    uint32_t sample_rate_ = 0;
    std::deque<int64_t> estimates_ns_;
};

}  // namespace zorvo
