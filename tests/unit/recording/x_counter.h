#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zorvo::testing {

// The counter value (modulo 256) the grey levels of the left and right halves show.
int tick_of(uint8_t left, uint8_t right);

// b - a on the counter's circle of 256 values, in -128..127.
inline int tick_step(int a, int b) {
    return ((b - a) % 256 + 256 + 128) % 256 - 128;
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
