#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "http/http_client_options.h"

namespace zorvo {

// Ends a transfer that stalled or took too long, by the limits of its client's options:
// - the whole call, from its start, within total_timeout_for();
// - while the request goes out or the answer comes in, at least `low_speed_bytes` a second,
//   averaged over the last `low_speed_window`, so that a byte now and then keeps nothing alive;
// - once the whole request is out and before the answer began, the answer_wait(), in which
//   nothing moves while the server takes the request in.
class StallWatch {
  public:
    using Clock = std::chrono::steady_clock;

    StallWatch(const HttpClientOptions& options, uint64_t body_bytes, Clock::time_point start);

    // Takes the request's bytes sent so far, the answer's body bytes received so far, and
    // whether the head of the final answer began; false once the transfer is to end.
    bool moving(uint64_t sent, uint64_t received, bool answer_began, Clock::time_point now);

    // Why the transfer was ended, as a user can read it; empty while it was not.
    std::string what_happened() const;

  private:
    enum class Phase { Sending, AwaitingAnswer, Receiving };
    enum class Stop { None, OverLimit, TooSlow, Unanswered };
    struct Sample {
        Clock::time_point at;
        uint64_t bytes;
    };

    bool stop(Stop reason);

    long min_bytes_per_second_;
    Clock::duration window_;
    Clock::duration answer_wait_;
    Clock::duration total_;
    uint64_t body_bytes_;
    Clock::time_point start_;
    Phase phase_ = Phase::Sending;
    Clock::time_point phase_start_;
    // The bytes moved, both ways, about once a second since the phase began: the oldest is the
    // newest that is at least a window old.
    std::deque<Sample> samples_;
    Stop stop_ = Stop::None;
};

}  // namespace zorvo
