/*
 * Decides on each poll whether a transfer may go on. From the bytes sent and received and whether
 * the answer began, it puts the transfer in a phase; each change of phase restarts the phase clock
 * and the byte samples. It stops the transfer on the total limit, on an answer wait that ran out,
 * or on a rate that stayed too low over the window. A stop is recorded once: later calls to moving
 * return false at once, and what_happened turns the reason and the last phase into a message.
 */
#include "http/stall_watch.h"

namespace zorvo {

namespace {

// Least spacing between stored samples, so the deque holds about one entry per second of the
// window rather than one per call.
constexpr std::chrono::seconds kSample{1};

std::string seconds_text(std::chrono::steady_clock::duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) +
           " s";
}

std::string rate_text(long bytes_per_second) {
    // Only exact multiples of 1024 are shown in KiB: 2048 gives "2 KiB/s", while 1500 gives "1500
    // bytes/s".
    if (bytes_per_second >= 1024 && bytes_per_second % 1024 == 0) {
        return std::to_string(bytes_per_second / 1024) + " KiB/s";
    }
    return std::to_string(bytes_per_second) + " bytes/s";
}

}  // namespace

StallWatch::StallWatch(const HttpClientOptions& options, uint64_t body_bytes,
                       Clock::time_point start)
    : min_bytes_per_second_(options.low_speed_bytes),
      window_(options.low_speed_window),
      answer_wait_(answer_wait(options, body_bytes)),
      total_(total_timeout_for(options, body_bytes)),
      body_bytes_(body_bytes),
      start_(start),
      phase_start_(start) {}

bool StallWatch::moving(uint64_t sent, uint64_t received, bool answer_began,
                        Clock::time_point now) {
    if (stop_ != Stop::None) return false;
    // A received byte or a begun answer means Receiving even if not all the body went out; with
    // body_bytes_ 0, a call with nothing received is AwaitingAnswer, since 0 >= 0.
    const Phase phase = answer_began || received > 0 ? Phase::Receiving
                        : sent >= body_bytes_        ? Phase::AwaitingAnswer
                                                     : Phase::Sending;
    const uint64_t bytes = sent + received;
    // samples_ is empty only before the first call, so the first call also starts the phase clock
    // even when its phase equals the initial Sending.
    if (phase != phase_ || samples_.empty()) {
        // The body went out whole, or the answer began: the limit of the new phase counts from
        // now.
        phase_ = phase;
        phase_start_ = now;
        samples_.assign(1, Sample{now, bytes});
    }
    // Counted from start_, not from the phase start, and checked before the phase checks, so it
    // ends the transfer in any phase.
    if (now - start_ >= total_) return stop(Stop::OverLimit);
    if (phase == Phase::AwaitingAnswer) {
        // No rate is judged and no sample is taken while waiting for the answer; only the time
        // since the phase began counts.
        return now - phase_start_ < answer_wait_ || stop(Stop::Unanswered);
    }
    if (now - samples_.back().at >= kSample) samples_.push_back(Sample{now, bytes});
    while (samples_.size() > 1 && now - samples_[1].at >= window_) samples_.pop_front();
    const Sample& oldest = samples_.front();
    // Until a full window has passed in this phase, no rate is judged, so a slow start is not cut
    // off.
    if (now - oldest.at < window_) return true;
    const double seconds = std::chrono::duration<double>(now - oldest.at).count();
    // The span can exceed the window by about a sample step: at 1024 bytes/s, a 10.5 s span needs
    // 10752 bytes.
    return static_cast<double>(bytes - oldest.bytes) >= min_bytes_per_second_ * seconds ||
           stop(Stop::TooSlow);
}

// Returns false so callers can end moving with `return stop(...)`.
bool StallWatch::stop(Stop reason) {
    stop_ = reason;
    return false;
}

std::string StallWatch::what_happened() const {
    switch (stop_) {
        case Stop::None:
            return {};
        case Stop::OverLimit:
            // phase_ was set on the same call that stopped, so it names the phase the limit ran
            // out in.
            if (phase_ == Phase::Receiving) {
                return "the server answered too slowly: its answer was not complete after " +
                       seconds_text(total_);
            }
            if (phase_ == Phase::Sending) {
                return "the request went out too slowly: it was not sent whole after " +
                       seconds_text(total_);
            }
            return "the server did not answer within " + seconds_text(total_);
        case Stop::TooSlow:
            return std::string(phase_ == Phase::Receiving ? "the server answered too slowly"
                                                          : "the request went out too slowly") +
                   ": under " + rate_text(min_bytes_per_second_) + " for the last " +
                   seconds_text(window_);
        case Stop::Unanswered:
            return "the server did not answer within " + seconds_text(answer_wait_) +
                   (body_bytes_ > 0 ? " after everything was sent" : "");
    }
    return {};
}

}  // namespace zorvo
