#include "capture/sample_clock.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

TEST(SampleClock, FirstSampleIsTheReadLessTheServersLatencyAndWhatWasRead) {
    SampleClock clock;
    EXPECT_FALSE(clock.first_sample_at().has_value());
    auto origin = Clock::time_point{} + 100s;
    // 10 ms reads over 25 ms of latency. A read that woke late finds that much more waiting in
    // the server; and the server's figure wavers a little either way.
    const std::vector<std::chrono::microseconds> late = {0us, 7000us, 0us, 30000us, 2000us};
    const std::vector<std::chrono::microseconds> waver = {0us, 400us, -300us, 0us, -400us, 300us};
    for (int i = 0; i < 200; ++i) {
        auto woke = late[size_t(i) % late.size()];
        auto returned = origin + 25ms + (i + 1) * 10ms + woke;
        clock.note_read(returned, 25ms + woke + waver[size_t(i) % waver.size()],
                        uint64_t(i + 1) * 480, 48000);
    }
    ASSERT_TRUE(clock.first_sample_at().has_value());
    EXPECT_NEAR(ms_between(origin, *clock.first_sample_at()), 0.0, 0.01);
    EXPECT_NEAR(ms_between(origin, *clock.sample_time(48000)), 1000.0, 0.01);
    EXPECT_EQ(clock.position_at(origin + 2500ms), 120000);
    EXPECT_EQ(clock.position_at(origin - 10ms), -480);
}

TEST(SampleClock, AWrongLatencyWhileTheServerSettlesIsForgotten) {
    SampleClock clock;
    auto origin = Clock::time_point{} + 100s;
    for (int i = 0; i < 300; ++i) {
        // The first reads report a third of a second too much.
        auto latency = i < 10 ? 335ms : 5ms;
        clock.note_read(origin + 5ms + (i + 1) * 10ms, latency, uint64_t(i + 1) * 480, 48000);
    }
    EXPECT_NEAR(ms_between(origin, *clock.first_sample_at()), 0.0, 0.01);
}

}  // namespace
}  // namespace zorvo
