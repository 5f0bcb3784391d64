#pragma once

#include <atomic>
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

// Paints the next counter value on the root window of the display every 100 ms.
class Counter {
  public:
    explicit Counter(const std::string& display);
    ~Counter();

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zorvo::testing
