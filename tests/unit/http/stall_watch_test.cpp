// The stall watch over made-up transfers on a made-up clock: a trickle is a stall however its
// bytes are spread, a slow link is not, and every call ends within its limit.
#include "http/stall_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "support/case_names.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;

// How far a transfer got `seconds` after it began.
struct Progress {
    uint64_t sent = 0;
    uint64_t received = 0;
    bool answer_began = false;
};

struct WatchCase {
    std::string name;
    uint64_t body_bytes;
    std::function<Progress(double seconds)> progress;
    // When the watch should end the transfer, and with which words; never within the half hour
    // watched when absent.
    std::optional<double> ends_at;
    std::string words;
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.name;
}

class StallWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(StallWatchTest, EndsATransferOnlyWhenItStalledOrRanPastItsLimit) {
    const WatchCase& c = GetParam();
    HttpClientOptions options;
    options.low_speed_bytes = 1024;
    options.low_speed_window = 60s;
    options.answer_wait_per_100_mib = 20s;
    options.total_timeout = 3600s;
    const auto start = StallWatch::Clock::time_point{} + 1h;
    StallWatch watch(options, c.body_bytes, start);
    // libcurl asks about ten times a second while bytes move.
    std::optional<double> ended_at;
    for (double seconds = 0; seconds <= 1800 + (c.ends_at ? *c.ends_at : 0); seconds += 0.1) {
        const Progress at = c.progress(seconds);
        const auto now = start + std::chrono::duration_cast<StallWatch::Clock::duration>(
                                     std::chrono::duration<double>(seconds));
        if (!watch.moving(at.sent, at.received, at.answer_began, now)) {
            ended_at = seconds;
            break;
        }
    }
    if (!c.ends_at) {
        EXPECT_FALSE(ended_at) << "ended at " << *ended_at << " s: " << watch.what_happened();
        return;
    }
    ASSERT_TRUE(ended_at);
    // Within the second the watch samples the bytes by.
    EXPECT_NEAR(*ended_at, *c.ends_at, 1.01);
    EXPECT_EQ(watch.what_happened(), c.words);
}

constexpr uint64_t kUpload = uint64_t{1} << 30;

// An answer whose head came at once, with `bytes_per_second` of its body since.
std::function<Progress(double)> answering_at(double bytes_per_second) {
    return [bytes_per_second](double seconds) {
        return Progress{0, static_cast<uint64_t>(seconds * bytes_per_second), true};
    };
}

// An upload going out at `bytes_per_second`.
std::function<Progress(double)> uploading_at(double bytes_per_second) {
    return [bytes_per_second](double seconds) {
        return Progress{static_cast<uint64_t>(seconds * bytes_per_second), 0, false};
    };
}

const std::string kAnsweredTooSlowly =
    "the server answered too slowly: under 1 KiB/s for the last 60 s";

INSTANTIATE_TEST_SUITE_P(
    Table, StallWatchTest,
    ::testing::Values(
        WatchCase{"a byte a second", 0, answering_at(1), 60, kAnsweredTooSlowly},
        WatchCase{"a few hundred bytes a second", 0, answering_at(500), 60, kAnsweredTooSlowly},
        // Each burst is more than a second's minimum; together they are half of it.
        WatchCase{"2 KiB every 4 s", 0,
                  [](double seconds) {
                      return Progress{0, 2048 * static_cast<uint64_t>(seconds / 4), true};
                  },
                  60, kAnsweredTooSlowly},
        WatchCase{"the head and nothing more", 0, answering_at(0), 60, kAnsweredTooSlowly},
        // 4 MiB go out in the first 4 s, and nothing more.
        WatchCase{"an upload the server stops taking in", kUpload,
                  [](double seconds) {
                      return Progress{static_cast<uint64_t>(std::min(seconds, 4.0) * (1 << 20))};
                  },
                  64, "the request went out too slowly: under 1 KiB/s for the last 60 s"},
        WatchCase{"just above the minimum", 0, answering_at(1100), std::nullopt, ""},
        WatchCase{"an answer over a slow link", 0, answering_at(12 << 10), std::nullopt, ""},
        WatchCase{"an upload over a slow link", kUpload, uploading_at(16 << 10), std::nullopt, ""},
        // The 1 GiB body went out at once: its answer is awaited a minute and 20 s per 100 MiB.
        WatchCase{"an upload's answer that never comes", kUpload,
                  [](double) {
                      return Progress{kUpload, 0, false};
                  },
                  264, "the server did not answer within 264 s after everything was sent"},
        WatchCase{"a call that never answers", 0, [](double) { return Progress{}; }, 60,
                  "the server did not answer within 60 s"},
        WatchCase{"an answer moving without end", 0, answering_at(64 << 10), 3600,
                  "the server answered too slowly: its answer was not complete after 3600 s"}),
    [](const ::testing::TestParamInfo<WatchCase>& info) {
        return testing::case_name(info.param.name);
    });

}  // namespace
}  // namespace zorvo
