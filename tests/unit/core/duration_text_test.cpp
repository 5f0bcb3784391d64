/*
 * minutes_text cuts a time down to whole seconds (0.9 gives "0:00", 59.99 gives "0:59") and never
 * rolls minutes into hours (3725 s gives "62:05"). tenths_text rounds to one decimal place and
 * also takes a milliseconds duration.
 */
#include "core/duration_text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zorvo {
namespace {

TEST(DurationText, MinutesTextShowsWholeMinutesAndSeconds) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0:00"},  {0.9, "0:00"},   {5.0, "0:05"},     {59.99, "0:59"},
        {60.0, "1:00"}, {125.4, "2:05"}, {3600.0, "60:00"}, {3725.0, "62:05"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(minutes_text(seconds), text) << seconds;
    }
}

TEST(DurationText, TenthsTextRoundsToTheTenth) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"}, {2.5, "2.5"}, {2.54, "2.5"}, {2.56, "2.6"}, {600.0, "600.0"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(tenths_text(seconds), text) << seconds;
    }
    EXPECT_EQ(tenths_text(std::chrono::milliseconds(5000)), "5.0");
}

}  // namespace
}  // namespace zorvo
