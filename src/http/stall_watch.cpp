#include "http/stall_watch.h"

namespace zorvo {

namespace {

constexpr std::chrono::seconds kSample{1};

}  // namespace

StallWatch::StallWatch(long min_bytes_per_second, Clock::duration window,
                       Clock::duration answer_wait, Clock::time_point start)
    : min_bytes_per_second_(min_bytes_per_second),
      window_(window),
      answer_wait_(answer_wait),
      sample_start_(start) {}

bool StallWatch::moving(uint64_t bytes_moved, bool awaiting_answer, Clock::time_point now) {
    if (awaiting_answer != awaiting_answer_) {
        // The body went out whole, or the answer began: the limit of the new phase counts from
        // now.
        awaiting_answer_ = awaiting_answer;
        slow_since_.reset();
        sample_start_ = now;
        sample_bytes_ = bytes_moved;
    }
    if (now - sample_start_ >= kSample) {
        const double seconds = std::chrono::duration<double>(now - sample_start_).count();
        const bool slow =
            static_cast<double>(bytes_moved - sample_bytes_) < min_bytes_per_second_ * seconds;
        if (!slow) {
            slow_since_.reset();
        } else if (!slow_since_) {
            slow_since_ = sample_start_;
        }
        sample_start_ = now;
        sample_bytes_ = bytes_moved;
    }
    if (!slow_since_ || now - *slow_since_ < (awaiting_answer ? answer_wait_ : window_)) {
        return true;
    }
    stalled_awaiting_answer_ = awaiting_answer;
    return false;
}

}  // namespace zorvo
