/*
 * Checks how a Region is read from JSON in object or array form, how region_crop turns it into a
 * pixel rectangle of an image of given size and scale, and how round_to_u32 rounds. The crop table
 * pairs each input with either the expected PixelRect or the invalid region error.
 */
#include "capture/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "unit/capture/make_region.h"

namespace zorvo {
namespace {

TEST(ReadRegion, ReadsObjectWithDefaults) {
    // The unknown key other is ignored; absent scale reads as 1.0, absent view size as 0 and
    // monitor stays empty.
    auto region = read_region(Json::parse(R"({"x": 1.5, "y": 2, "width": 30, "height": 40,
        "viewWidth": 800, "other": true})"));
    ASSERT_TRUE(region.ok());
    EXPECT_EQ(region->x, 1.5);
    EXPECT_EQ(region->height, 40);
    EXPECT_EQ(region->scale, 1.0);
    EXPECT_EQ(region->view_width, 800);
    EXPECT_EQ(region->view_height, 0);
    EXPECT_FALSE(region->monitor.has_value());
}

TEST(ReadRegion, ReadsArrayFormInFieldOrder) {
    // Values fill fields in order x, y, width, height, scale, view_width, view_height, monitor,
    // frac_x; fields past the ninth keep defaults, so frac_h is 0.
    auto region = read_region(Json::parse("[1, 2, 3, 4, 2.0, 100, 50, 1, 0.1]"));
    ASSERT_TRUE(region.ok());
    EXPECT_EQ(region->width, 3);
    EXPECT_EQ(region->scale, 2.0);
    EXPECT_EQ(region->view_height, 50);
    EXPECT_EQ(region->monitor, 1u);
    EXPECT_EQ(region->frac_x, 0.1);
    EXPECT_EQ(region->frac_h, 0);
}

TEST(ReadRegion, RefusesBadShapes) {
    // Refused: a missing or non-number coordinate, a negative or fractional monitor, too few or
    // too many array items, and a bare number.
    const char* cases[] = {
        R"({"x": 1, "y": 2, "width": 3})",                  // missing height
        R"({"x": null, "y": 2, "width": 3, "height": 4})",  // null float
        R"({"x": "1", "y": 2, "width": 3, "height": 4})",   // string
        R"({"x": 1, "y": 2, "width": 3, "height": 4, "monitor": -1})",
        R"({"x": 1, "y": 2, "width": 3, "height": 4, "monitor": 1.5})",
        "[1, 2, 3]",
        "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]",
        "7",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(read_region(Json::parse(text)).ok()) << text;
    }
}

struct CropCase {
    const char* name;
    uint32_t image_w, image_h;
    double scale;
    Region region;
    bool ok;
    PixelRect expected;
};

TEST(RegionCrop, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // First case traced: view width 1280 on a 2560 image gives factor 2.0, so x 10.25 becomes
    // 20.5, rounded half away from zero to 21, and 100x50 becomes 200x100. Without a view the
    // region's own scale is ignored and the image scale applies. Sizes past the edge are cut to
    // what remains (5 + 95 = 100), a NaN or negative origin starts at 0, and a zero view width
    // falls back to the image scale even when view height is set.
    const CropCase cases[] = {
        {"view factors 2.0",
         2560,
         1440,
         1.0,
         make_region(10.25, 0, 100, 50, 1, 1280, 720),
         true,
         {21, 0, 200, 100}},
        {"no view: image pixels, region scale ignored",
         100,
         100,
         1.0,
         make_region(10, 10, 20, 20, 3.0),
         true,
         {10, 10, 20, 20}},
        {"image scale used without view",
         100,
         100,
         2.0,
         make_region(10, 10, 20, 20),
         true,
         {20, 20, 40, 40}},
        {"past the right edge is cut",
         100,
         50,
         1.0,
         make_region(90, 0, 50, 10),
         true,
         {90, 0, 10, 10}},
        {"negative origin starts at 0",
         100,
         50,
         1.0,
         make_region(-30, -5, 40, 10),
         true,
         {0, 0, 40, 10}},
        {"rounds to zero width", 100, 50, 1.0, make_region(0, 0, 0.4, 10), false, {}},
        {"starts at the right edge", 100, 50, 1.0, make_region(100, 0, 10, 10), false, {}},
        {"starts past the bottom", 100, 50, 1.0, make_region(0, 60, 10, 10), false, {}},
        {"NaN everywhere", 100, 50, 1.0, make_region(nan, nan, nan, nan, 1, nan, nan), false, {}},
        {"NaN origin, real size",
         100,
         50,
         1.0,
         make_region(nan, nan, 10, 10),
         true,
         {0, 0, 10, 10}},
        {"huge size is clamped", 100, 50, 1.0, make_region(5, 5, 1e300, inf), true, {5, 5, 95, 45}},
        {"huge origin is off the image", 100, 50, 1.0, make_region(1e12, 0, 10, 10), false, {}},
        {"negative size", 100, 50, 1.0, make_region(10, 10, -5, 10), false, {}},
        {"zero view falls back to scale",
         100,
         50,
         1.0,
         make_region(1, 1, 5, 5, 1, 0, 720),
         true,
         {1, 1, 5, 5}},
    };
    // Each case's success must match, and every failure carries exactly the text invalid region.
    for (const auto& c : cases) {
        auto crop = region_crop(c.image_w, c.image_h, c.scale, c.region);
        ASSERT_EQ(crop.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(*crop, c.expected) << c.name;
        } else {
            EXPECT_EQ(crop.error().text(), "invalid region") << c.name;
        }
    }
}

TEST(RoundToU32, HalvesAwayFromZeroAndSaturates) {
    // Halves round away from zero (2.5 to 3), negatives and NaN give 0, and 1e20 saturates at the
    // largest uint32.
    EXPECT_EQ(round_to_u32(2.5), 3u);
    EXPECT_EQ(round_to_u32(2.49), 2u);
    EXPECT_EQ(round_to_u32(-0.6), 0u);
    EXPECT_EQ(round_to_u32(std::nan("")), 0u);
    EXPECT_EQ(round_to_u32(1e20), 4294967295u);
}

}  // namespace
}  // namespace zorvo
