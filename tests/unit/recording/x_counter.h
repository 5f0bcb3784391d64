#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zorvo::testing {

// The counter is shown as four columns of grey, each a base-16 digit (the lowest on the left),
// so it runs for 65,536 steps (almost two hours at 100 ms) before it wraps.
constexpr int kCounterDigits = 4;
constexpr int kCounterWrap = 1 << (4 * kCounterDigits);

// The counter values a video file's frames show, in order: every frame, or `per_second` frames a
// second. `input_args` go before the input (a seek such as "-sseof -0.05"), and at most
// `max_frames` frames are read (0: all). Each column is averaged in the file's own limited-range
// luma, so no conversion to grey by ffmpeg can shift its level.
std::vector<int> read_counter(const std::string& file, const std::string& input_args = "",
                              int per_second = 0, int max_frames = 0);

// The counter value one frame shows, from each column's mean limited-range luma (16-235), the
// lowest digit's column first.
int counter_of_luma(const uint8_t* luma);

// b - a on the counter's circle, in -kCounterWrap/2 .. kCounterWrap/2 - 1.
inline int tick_step(int a, int b) {
    return ((b - a) % kCounterWrap + kCounterWrap + kCounterWrap / 2) % kCounterWrap -
           kCounterWrap / 2;
}

// Paints the counter on the root window of the display every `step` (100 ms unless told), each
// value in one drawing request, so a grab never shows half of one. The value is the number of
// steps since the start, so a late paint shows the time it was made. `nice`, when not 0, is asked
// for the painting thread (benchmarks on busy cores), where the process may set it.
class Counter {
  public:
    explicit Counter(const std::string& display,
                     std::chrono::milliseconds step = std::chrono::milliseconds(100), int nice = 0);
    ~Counter();
    // The value on the screen now (it has reached the server); -1 before the first.
    int shown() const { return shown_.load(); }
    // The value due now by the clock, however late a busy machine lets the painter draw it.
    int due() const {
        return int((std::chrono::steady_clock::now() - start_) / step_) % kCounterWrap;
    }

  private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    const std::chrono::milliseconds step_;
    std::atomic<bool> stop_{false};
    std::atomic<int> shown_{-1};
    std::thread thread_;
};

}  // namespace zorvo::testing
