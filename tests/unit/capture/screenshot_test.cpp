/*
 * Tests take_screenshot against a FakeApp with a single 64×48 monitor, covering which windows it
 * hides and shows again, the PNG it writes, whether the file is announced, how it fails, and how
 * the take_screenshot command reads its JSON arguments. The fixture sets the fake app up before
 * each test. Each test then reads the written PNG back and checks chosen pixels against
 * fake_screen_colour at the matching desktop point.
 */
#include "capture/screenshot.h"

#include <gtest/gtest.h>

#include "commands/all_commands.h"
#include "support/fake_app.h"
#include "unit/capture/make_region.h"
#include "unit/capture/png_reader.h"

namespace zorvo {
namespace {

using testing::fake_screen_colour;
using testing::FakeApp;
using testing::read_png;

// The pixel (x, y) of a decoded PNG equals the fake screen at virtual point (vx, vy).
void expect_png_pixel(const testing::DecodedPng& png, uint32_t x, uint32_t y, int64_t vx,
                      int64_t vy) {
    // Rows are width × 4 bytes of RGBA. For example, (63, 47) in a 64-wide image starts at byte
    // (47 × 64 + 63) × 4 = 12284.
    const uint8_t* p = png.rgba.data() + (size_t(y) * png.width + x) * 4;
    // The fake colour is packed as 0xRRGGBB, so the shifts pick out red, green and blue. Alpha
    // must always come out fully opaque.
    uint32_t c = fake_screen_colour(vx, vy);
    EXPECT_EQ(p[0], uint8_t(c >> 16));
    EXPECT_EQ(p[1], uint8_t(c >> 8));
    EXPECT_EQ(p[2], uint8_t(c));
    EXPECT_EQ(p[3], 255);
}

class TakeScreenshot : public ::testing::Test {
  protected:
    TakeScreenshot() {
        // With no settle delay, hiding the windows before the grab adds no wait to the tests.
        app.capture.hide_settle = std::chrono::milliseconds(0);
        // The 64×48 size of this one monitor, named "one" and placed at 0,0, is the size the
        // fullscreen PNG is later expected to have.
        app.screens.monitor_list = {{"one", 0, 0, 64, 48, true}};
    }
    FakeApp app;
};

TEST_F(TakeScreenshot, HidesOurWindowsCapturesAndShowsMainAgain) {
    app.window(kMainWindow).visible = true;
    auto path = take_screenshot(app.handle(), "fullscreen", make_region(1, 1, 5, 5));
    ASSERT_TRUE(path.ok()) << fmt_error(path.error());
    // The first thing done to the region overlay window must be hiding it.
    EXPECT_EQ(app.window(kRegionOverlayWindow).calls.front(), "hide");
    EXPECT_EQ(app.window(kMainWindow).calls, (std::vector<std::string>{"hide", "show"}));

    // "fullscreen" ignores the region: the whole desktop, 8-bit RGBA.
    auto png = read_png(*path);
    ASSERT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 48u);
    // PNG colour type 6 means truecolour with alpha.
    EXPECT_EQ(png.color_type, 6);
    // The monitor sits at 0,0, so the bottom-right PNG pixel is the same desktop point.
    expect_png_pixel(png, 63, 47, 63, 47);
    // Routed: saved on disk and announced.
    auto names = app.events.names();
    // A successful capture must send a "local-saved" event.
    EXPECT_NE(std::find(names.begin(), names.end(), "local-saved"), names.end());
}

TEST_F(TakeScreenshot, RegionModeCropsAndHiddenMainStaysHidden) {
    app.window(kMainWindow).visible = false;
    auto path = take_screenshot(app.handle(), "region", make_region(10, 5, 20, 10));
    ASSERT_TRUE(path.ok());
    // A main window that was already hidden gets neither hide nor show.
    EXPECT_TRUE(app.window(kMainWindow).calls.empty());
    auto png = read_png(*path);
    ASSERT_EQ(png.width, 20u);
    ASSERT_EQ(png.height, 10u);
    // The region starts at (10, 5) and is 20×10, so PNG (0, 0) is desktop (10, 5) and PNG (19, 9)
    // is desktop (29, 14).
    expect_png_pixel(png, 0, 0, 10, 5);
    expect_png_pixel(png, 19, 9, 29, 14);
}

TEST_F(TakeScreenshot, FailureShowsMainAgainAndRoutesNothing) {
    app.window(kMainWindow).visible = true;
    // The named monitor fails its grab, so the whole capture fails.
    app.screens.failing = {"one"};
    auto path = take_screenshot(app.handle(), "fullscreen", std::nullopt);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().text(), "failed to capture screen");
    EXPECT_EQ(app.window(kMainWindow).calls, (std::vector<std::string>{"hide", "show"}));
    // A failed capture sends no events at all.
    EXPECT_TRUE(app.events.names().empty());

    app.screens.failing.clear();
    // x = 64 is just past the right edge of the 64-wide screen, so the crop holds nothing and is
    // refused.
    auto empty = take_screenshot(app.handle(), "region", make_region(64, 0, 5, 5));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().text(), "invalid region");
}

TEST_F(TakeScreenshot, CommandsReadArgumentsAndAnswer) {
    CommandTable table = build_command_table();
    const CommandArgs with_region("take_screenshot",
                                  Json::parse(R"({"mode": "region", "region": [2, 2, 4, 4]})"));
    // Here the region comes as an [x, y, w, h] array; a width of 4 shows that it was used.
    auto answer = (*table.find("take_screenshot"))(app.handle(), with_region);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(read_png(answer->get<std::string>()).width, 4u);

    const CommandArgs bad("take_screenshot",
                          Json::parse(R"({"mode": "region", "region": {"x": 1}})"));
    EXPECT_FALSE((*table.find("take_screenshot"))(app.handle(), bad).ok());
    const CommandArgs no_mode("take_screenshot", Json::object());
    EXPECT_FALSE((*table.find("take_screenshot"))(app.handle(), no_mode).ok());

    // Under the fake app both permission commands answer true.
    for (const char* name : {"check_screen_permission", "request_screen_permission"}) {
        auto yes = (*table.find(name))(app.handle(), CommandArgs(name, Json::object()));
        ASSERT_TRUE(yes.ok());
        EXPECT_EQ(*yes, Json(true));
    }
}

}  // namespace
}  // namespace zorvo
