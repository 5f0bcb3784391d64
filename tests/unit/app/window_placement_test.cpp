/*
 * Checks two placement helpers against fixed numbers. scaled_length multiplies a length by a
 * scale, truncates toward zero and clamps to the int32 range. toast_position puts a window of a
 * given size in the bottom-right corner of a monitor rectangle.
 */
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorvo {
namespace {

TEST(ScaledLength, TruncatesAndSaturates) {
    const std::vector<std::pair<double, int32_t>> cases = {
        {1.0, 20},
        {1.25, 25},
        {1.5, 30},
        {1.75, 35},
        {0.99, 19},
        {-1.0, -20},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    // 20 × 0.99 = 19.8 truncates to 19. NaN gives 0, and products beyond the int32 range clamp to
    // its limits.
    for (auto [scale, expected] : cases) EXPECT_EQ(scaled_length(20.0, scale), expected) << scale;
}

TEST(ToastPosition, BottomRightOfTheFullMonitorRectangle) {
    // The corner sits a 20-unit gap in from the edges: 1920 - 300 - 20 = 1600. At scale 1.5 the
    // gap is 30, so -1920 + 1920 - 450 - 30 = -480 and 1080 - 144 - 30 = 906.
    EXPECT_EQ(toast_position({0, 0, 1920, 1080, 1.0}, {300, 96}), (WindowPosition{1600, 964}));
    EXPECT_EQ(toast_position({-1920, 0, 1920, 1080, 1.5}, {450, 144}), (WindowPosition{-480, 906}));
    const int32_t max = std::numeric_limits<int32_t>::max();
    // Origin plus size here passes the int32 limit, and the expected result is max, not a wrapped
    // negative value.
    EXPECT_EQ(toast_position({max, max, max, max, 1.0}, {0, 0}), (WindowPosition{max, max}));
}

}  // namespace
}  // namespace zorvo
