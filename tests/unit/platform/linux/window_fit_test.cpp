#include "platform/linux/window_fit.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

TEST(FitToWorkArea, CutsEachSizeToTheWorkAreaAndKeepsWhatFits) {
    WindowConfig main;
    main.width = 1100;
    main.height = 720;
    main.min_width = 880;
    main.min_height = 560;
    struct Case {
        int area_width, area_height;
        WindowSizes sizes;
    };
    const Case cases[] = {
        {1920, 1040, {1100, 720, 880, 560}},  // a plain 1080p screen with a panel
        {960, 508, {960, 508, 880, 508}},     // 1920 x 1080 at scale 2 with a panel
        {800, 500, {800, 500, 800, 500}},     // smaller than the minimum both ways
        {0, 0, {1100, 720, 880, 560}},        // no monitor known
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_to_work_area(main, c.area_width, c.area_height), c.sizes)
            << c.area_width << "x" << c.area_height;
    }
    WindowConfig hud;
    hud.width = 220;
    hud.height = 52;
    EXPECT_EQ(fit_to_work_area(hud, 960, 508), (WindowSizes{220, 52, 0, 0}));
}

}  // namespace
}  // namespace zorvo
