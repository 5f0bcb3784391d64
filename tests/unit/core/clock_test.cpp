/*
 * Tests unix_nanos_text, which turns filetime ticks into decimal nanoseconds since the Unix epoch,
 * and UniqueTimeSource, which hands out strictly increasing ticks shared by every thread, taking
 * the clock's value when it is ahead.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

namespace zorvo {
namespace {

class SteppedClock final : public WallClock {
  public:
    // The clock stays at the epoch unless a test sets value, so every tick from a source on it
    // comes from the step alone.
    int64_t value = kFiletimeUnixEpoch;
    int64_t now_filetime() override { return value; }
};

TEST(UnixNanosText, ConvertsExactlyWithoutOverflow) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "0"},
        {kFiletimeUnixEpoch - 1, "0"},
        {kFiletimeUnixEpoch, "0"},
        {kFiletimeUnixEpoch + 1, "100"},
        {kFiletimeUnixEpoch + 17'654'321'234'567'891, "1765432123456789100"},
        // Beyond 2^64 nanoseconds: needs the wide product.
        {std::numeric_limits<int64_t>::max(), "910692730085477580700"},
    };
    for (const auto& [filetime, text] : cases)
        EXPECT_EQ(unix_nanos_text(filetime), text) << filetime;
}

TEST(UniqueTimeSource, NeverRepeatsAcrossThreads) {
    SteppedClock clock;
    UniqueTimeSource source(clock, 100);
    std::vector<std::vector<int64_t>> seen(4);
    std::vector<std::thread> threads;
    for (auto& list : seen) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) list.push_back(source.next());
        });
    }
    for (auto& t : threads) t.join();
    std::set<int64_t> all;
    for (auto& list : seen) {
        for (size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i], list[i - 1]);
        all.insert(list.begin(), list.end());
    }
    // 4 threads × 1000 calls must give 4000 distinct values although the clock never moved.
    EXPECT_EQ(all.size(), 4000u);
}

TEST(UniqueTimeSource, FollowsTheClockWhenItIsAhead) {
    SteppedClock clock;
    UniqueTimeSource source(clock, 100);
    clock.value = kFiletimeUnixEpoch + 1000;
    EXPECT_EQ(source.next(), kFiletimeUnixEpoch + 1000);
    clock.value = kFiletimeUnixEpoch + 5000;
    EXPECT_EQ(source.next(), kFiletimeUnixEpoch + 5000);
    clock.value = kFiletimeUnixEpoch;
    // The clock fell back to the epoch, so the source steps past its last value instead: 5000 +
    // the step of 100 gives 5100.
    EXPECT_EQ(source.next(), kFiletimeUnixEpoch + 5100);
}

}  // namespace
}  // namespace zorvo
