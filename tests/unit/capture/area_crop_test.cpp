/*
 * Runs a table of cases through area_crop, which turns a selection made in view coordinates into a
 * crop rectangle inside the recorded monitor's frame. Each case gives a region, the desktop's
 * bounding box, the recorded monitor and the frame size. It also gives whether a crop should come
 * out and, if so, which one. Every expected crop in the table has even coordinates and sizes.
 */
#include "capture/area_crop.h"

#include <gtest/gtest.h>

#include <limits>

#include "unit/capture/make_region.h"

namespace zorvo {
namespace {

// One row of the table: the inputs to area_crop and its expected outcome.
struct AreaCase {
    const char* name;
    Region region;
    BoundingBox desktop;
    // The monitor whose frame is cropped. Only the part of the selection that falls on it can be
    // kept.
    ScreenMonitor recorded;
    // The frame's pixel size may differ from the monitor's, as in the 1918×1078 case, and bounds
    // the crop.
    uint32_t frame_w, frame_h;
    // When false, the crop must fail, and expected is left empty and never compared.
    bool ok;
    AreaCrop expected;
};

TEST(AreaCrop, Table) {
    const ScreenMonitor single{"one", 0, 0, 1920, 1080, true};
    const BoundingBox single_box{0, 0, 1920, 1080};
    // The primary at (0,0) and a second monitor to its left, higher up.
    const ScreenMonitor primary{"primary", 0, 0, 2560, 1440, true};
    // The left monitor's 1920 plus the primary's 2560 give the width of 4480, starting at x =
    // -1920.
    const BoundingBox two_box{-1920, 0, 4480, 1440};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the two-monitor cases the view equals the desktop box at scale 1. So view x = 2020 is
    // desktop x = -1920 + 2020 = 100, which lies on the primary. View x = 100 is desktop -1820,
    // which lies on the left monitor and fails. View x = 1800, 400 wide, spans desktop -120..280
    // and is cut to 0..280.
    const AreaCase cases[] = {
        {"one display, view = display",
         make_region(100.4, 50, 641, 361, 1, 1920, 1080),
         single_box,
         single,
         1920,
         1080,
         true,
         {100, 50, 640, 360}},
        {"150 % scaling",
         make_region(100, 50, 641, 361, 1, 1280, 720),
         single_box,
         single,
         1920,
         1080,
         true,
         {150, 74, 962, 542}},
        {"left and top edge stay at 0",
         make_region(0, 0, 300, 200, 1, 1920, 1080),
         single_box,
         single,
         1920,
         1080,
         true,
         {0, 0, 300, 200}},
        {"scale without view",
         make_region(10, 10, 100, 100, 2.0),
         single_box,
         single,
         1920,
         1080,
         true,
         {20, 20, 200, 200}},
        {"scale 0 means 1",
         make_region(10, 10, 100, 100, 0),
         single_box,
         single,
         1920,
         1080,
         true,
         {10, 10, 100, 100}},
        {"past the right edge is clipped",
         make_region(1800, 0, 500, 100, 1, 1920, 1080),
         single_box,
         single,
         1920,
         1080,
         true,
         {1800, 0, 120, 100}},
        {"odd frame: crop stays inside",
         make_region(0, 0, 5000, 5000, 1, 1920, 1080),
         single_box,
         single,
         1918,
         1078,
         true,
         {0, 0, 1918, 1078}},
        {"tiny selection is at least 2",
         make_region(50, 50, 0.6, 1, 1, 1920, 1080),
         single_box,
         single,
         1920,
         1080,
         true,
         {50, 50, 2, 2}},
        {"second monitor shifts the origin",
         make_region(1920 + 100, 10, 200, 100, 1, 4480, 1440),
         two_box,
         primary,
         2560,
         1440,
         true,
         {100, 10, 200, 100}},
        {"selection on the other monitor",
         make_region(100, 10, 200, 100, 1, 4480, 1440),
         two_box,
         primary,
         2560,
         1440,
         false,
         {}},
        {"straddling monitors is cut at the edge",
         make_region(1800, 0, 400, 100, 1, 4480, 1440),
         two_box,
         primary,
         2560,
         1440,
         true,
         {0, 0, 280, 100}},
        {"NaN size", make_region(10, 10, nan, nan), single_box, single, 1920, 1080, false, {}},
        {"negative size", make_region(10, 10, -50, 20), single_box, single, 1920, 1080, false, {}},
        {"huge origin", make_region(1e300, 10, 50, 20), single_box, single, 1920, 1080, false, {}},
    };
    for (const auto& c : cases) {
        auto crop = area_crop(c.region, c.desktop, c.recorded, c.frame_w, c.frame_h);
        // ASSERT rather than EXPECT: when ok differs, dereferencing crop below would be invalid,
        // so the test stops there.
        ASSERT_EQ(crop.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(*crop, c.expected) << c.name << ": " << crop->x << "," << crop->y << " "
                                         << crop->width << "x" << crop->height;
        }
    }
}

}  // namespace
}  // namespace zorvo
