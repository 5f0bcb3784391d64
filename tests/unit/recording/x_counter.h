#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace zorvo::testing {

// The counter is shown as four columns of grey, each a base-16 digit (the lowest on the left),
// so it runs for 65,536 steps (almost two hours at 100 ms) before it wraps.
constexpr int kCounterDigits = 4;
constexpr int kCounterWrap = 1 << (4 * kCounterDigits);

// The ffmpeg filter that turns a frame into one grey value per column (read as "gray" pixels).
inline const char* counter_filter() {
    return "scale=4:1:flags=area";
}

// The counter value the column greys of one frame show.
int counter_of(const uint8_t* greys);

// b - a on the counter's circle, in -kCounterWrap/2 .. kCounterWrap/2 - 1.
inline int tick_step(int a, int b) {
    return ((b - a) % kCounterWrap + kCounterWrap + kCounterWrap / 2) % kCounterWrap -
           kCounterWrap / 2;
}

// Paints the next counter value on the root window of the display every `step` (100 ms unless
// told), each value in one drawing request, so a grab never shows half of one.
class Counter {
  public:
    explicit Counter(const std::string& display,
                     std::chrono::milliseconds step = std::chrono::milliseconds(100));
    ~Counter();
    // The value on the screen now (it has reached the server); -1 before the first.
    int shown() const { return shown_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> shown_{-1};
    std::thread thread_;
};

}  // namespace zorvo::testing
