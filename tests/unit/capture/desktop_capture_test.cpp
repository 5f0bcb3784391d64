/*
 * Checks that capture_desktop composes every monitor of a fake screen source into one RGBA canvas
 * whose origin is the smallest left and top edge of any monitor. Spots no monitor covers, and
 * monitors that fail to grab, are left fully transparent. It also checks the refusals: no
 * monitors, empty grabs, every monitor failing, and a canvas too large, which must be refused
 * before any grab. monitors_bounding_box is checked to span monitors in 64-bit arithmetic.
 */
#include "capture/desktop_capture.h"

#include <gtest/gtest.h>

#include "support/capture_fakes.h"

namespace zorvo {
namespace {

using testing::fake_screen_colour;
using testing::FakeScreenSource;

// The RGBA pixel a capture must hold at image (x, y) when it shows virtual point (vx, vy).
void expect_screen_pixel(const FrozenCapture& image, uint32_t x, uint32_t y, int64_t vx,
                         int64_t vy) {
    // Rows are image.width pixels of 4 bytes each. The fake colour packs red in bits 16-23, green
    // in 8-15 and blue in 0-7, and a captured pixel must also be opaque (alpha 255).
    const uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
    uint32_t c = fake_screen_colour(vx, vy);
    EXPECT_EQ(p[0], uint8_t(c >> 16)) << x << "," << y;
    EXPECT_EQ(p[1], uint8_t(c >> 8)) << x << "," << y;
    EXPECT_EQ(p[2], uint8_t(c)) << x << "," << y;
    EXPECT_EQ(p[3], 255) << x << "," << y;
}

void expect_transparent(const FrozenCapture& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
    // ORing the four bytes is zero only when red, green, blue and alpha are all zero.
    EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
}

TEST(DesktopCapture, SideBySideDifferentHeightsLeaveTransparentStrip) {
    FakeScreenSource screens;
    screens.monitor_list = {{"left", 0, 0, 40, 30, true}, {"right", 40, 0, 20, 10, false}};
    auto image = capture_desktop(screens);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width, 60u);
    EXPECT_EQ(image->height, 30u);
    EXPECT_EQ(image->scale, 1.0);
    expect_screen_pixel(*image, 0, 0, 0, 0);
    expect_screen_pixel(*image, 39, 29, 39, 29);
    expect_screen_pixel(*image, 45, 5, 45, 5);
    // The right monitor is only 10 tall, so (45, 15) lies below it while (45, 5) lies on it.
    expect_transparent(*image, 45, 15);
    expect_transparent(*image, 59, 29);
}

TEST(DesktopCapture, NegativeOriginStartsAtSmallestEdge) {
    FakeScreenSource screens;
    screens.monitor_list = {{"primary", 0, 0, 30, 20, true}, {"left", -16, 4, 16, 20, false}};
    auto image = capture_desktop(screens);
    ASSERT_TRUE(image.ok());
    // x spans -16..30, giving a width of 46, and y spans 0..24 because the left monitor ends at 4
    // + 20. Image x is therefore vx + 16.
    EXPECT_EQ(image->width, 46u);
    EXPECT_EQ(image->height, 24u);
    expect_screen_pixel(*image, 0, 4, -16, 4);
    expect_screen_pixel(*image, 16, 0, 0, 0);
    expect_transparent(*image, 0, 0);
}

TEST(DesktopCapture, FailedMonitorStaysTransparentButAllFailingIsAnError) {
    FakeScreenSource screens;
    screens.monitor_list = {{"a", 0, 0, 10, 10, true}, {"b", 10, 0, 10, 10, false}};
    screens.failing = {"b"};
    auto image = capture_desktop(screens);
    ASSERT_TRUE(image.ok());
    expect_screen_pixel(*image, 5, 5, 5, 5);
    // One monitor failing still yields an image; only its area stays transparent.
    expect_transparent(*image, 15, 5);

    screens.failing = {"a", "b"};
    auto none = capture_desktop(screens);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "failed to capture screen");
}

TEST(DesktopCapture, EmptyGrabIsNeverACapture) {
    FakeScreenSource screens;
    screens.empty_frames = true;
    auto image = capture_desktop(screens);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().text(), "failed to capture screen");
    EXPECT_FALSE(capture_monitor(screens, screens.monitor_list[0]).ok());
}

TEST(DesktopCapture, NoMonitorAndHugeDesktopAreRefused) {
    FakeScreenSource screens;
    screens.monitor_list = {};
    auto none = capture_desktop(screens);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "Failed to find the specified monitor.");

    // Far-apart monitors would need a canvas of 2^31 x 2^31 pixels.
    screens.monitor_list = {{"a", INT32_MIN, INT32_MIN, 10, 10, true},
                            {"b", INT32_MAX - 10, INT32_MAX - 10, 10, 10, false}};
    auto huge = capture_desktop(screens);
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().text().find("too large"), std::string::npos);
    // No grab counted shows the size is refused before any monitor is read.
    EXPECT_EQ(screens.grabs.load(), 0);
}

TEST(BoundingBox, SpansEveryMonitorIn64Bits) {
    auto box = monitors_bounding_box(
        {{"a", INT32_MIN, 0, 10, 10, true}, {"b", INT32_MAX - 5, 0, 5, 10, false}});
    EXPECT_EQ(box.left, int64_t(INT32_MIN));
    // The box runs from INT32_MIN to INT32_MAX, so its width is 2^32 - 1, which does not fit in 32
    // bits.
    EXPECT_EQ(box.width, int64_t(INT32_MAX) - INT32_MIN);
    auto empty = monitors_bounding_box({});
    // An empty monitor list gives a 1 by 1 box, not a zero-sized one.
    EXPECT_EQ(empty.width, 1);
    EXPECT_EQ(empty.height, 1);
}

}  // namespace
}  // namespace zorvo
