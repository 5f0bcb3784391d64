#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zorvo {

// Tells a transfer that stalled from one that moves: one stalled that moved fewer than
// `min_bytes_per_second` a second for as long as its limit, which is `window` while the request
// goes out or the answer comes in, and `answer_wait` while the whole request is out and the
// answer has not begun.
class StallWatch {
  public:
    using Clock = std::chrono::steady_clock;

    StallWatch(long min_bytes_per_second, Clock::duration window, Clock::duration answer_wait,
               Clock::time_point start);

    // Takes the bytes moved so far, both ways; false once the transfer has stalled.
    bool moving(uint64_t bytes_moved, bool awaiting_answer, Clock::time_point now);
    // The transfer stalled while it awaited the answer.
    bool stalled_awaiting_answer() const { return stalled_awaiting_answer_; }

  private:
    long min_bytes_per_second_;
    Clock::duration window_;
    Clock::duration answer_wait_;
    // The speed is judged over samples of a second or more, however often it is asked.
    Clock::time_point sample_start_;
    uint64_t sample_bytes_ = 0;
    std::optional<Clock::time_point> slow_since_;
    bool awaiting_answer_ = false;
    bool stalled_awaiting_answer_ = false;
};

}  // namespace zorvo
