/*
 * Estimates when a sound capture's first sample was taken, one estimate per read, and answers from
 * the median of the most recent ones. note_read adds an estimate under the mutex and drops the
 * oldest past kReadsKept. sample_time and position_at convert between sample positions and
 * steady-clock times, using that median and the latest sample rate.
 */
#include "capture/sample_clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvo {

void SampleClock::note_read(Clock::time_point returned,
                            std::optional<std::chrono::microseconds> latency, uint64_t frames_read,
                            uint32_t sample_rate) {
    // A zero rate would divide by zero, so such a read is ignored.
    if (sample_rate == 0) return;
    // For example, 48000 frames at 48000 Hz span 1e9 ns; the +0.5 rounds to the nearest
    // nanosecond.
    auto read_span =
        std::chrono::nanoseconds(int64_t(double(frames_read) * 1e9 / double(sample_rate) + 0.5));
    auto first = returned - latency.value_or(std::chrono::microseconds(0)) - read_span;
    int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(first.time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    sample_rate_ = sample_rate;
    estimates_ns_.push_back(ns);
    if (estimates_ns_.size() > kReadsKept) estimates_ns_.pop_front();
}

std::optional<SampleClock::Clock::time_point> SampleClock::first_sample_at() const {
    std::lock_guard lock(mutex_);
    if (estimates_ns_.empty()) return std::nullopt;
    std::vector<int64_t> sorted(estimates_ns_.begin(), estimates_ns_.end());
    // Sorts a copy so the deque keeps arrival order for pop_front; with an even count this picks
    // the upper of the two middle values.
    auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(*middle)));
}

std::optional<SampleClock::Clock::time_point> SampleClock::sample_time(int64_t position) const {
    auto first = first_sample_at();
    uint32_t rate;
    {
        std::lock_guard lock(mutex_);
        rate = sample_rate_;
    }
    // The rate is read after first_sample_at releases the lock, so the two values can come from
    // different reads.
    if (!first || rate == 0) return std::nullopt;
    return *first + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                        int64_t(std::llround(double(position) * 1e9 / double(rate)))));
}

std::optional<int64_t> SampleClock::position_at(Clock::time_point at) const {
    auto first = first_sample_at();
    uint32_t rate;
    {
        std::lock_guard lock(mutex_);
        rate = sample_rate_;
    }
    if (!first || rate == 0) return std::nullopt;
    double seconds = std::chrono::duration<double>(at - *first).count();
    // For example, 10 ms after the first sample at 48000 Hz gives 480; times before the first
    // sample give negative positions.
    return int64_t(std::llround(seconds * double(rate)));
}

}  // namespace zorvo
