#include "capture/png_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"
#include "unit/capture/png_reader.h"

namespace zorvo {
namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

void fill(std::vector<uint8_t>& rgba, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
          uint32_t colour) {
    for (uint32_t y = top; y < top + height; ++y) {
        for (uint32_t x = left; x < left + width; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * kWidth + x) * 4;
            p[0] = uint8_t(colour >> 16);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour);
            p[3] = 255;
        }
    }
}

// What a desktop looks like to the encoder: a wallpaper shading from row to row, a dark editor
// and a light page, each with lines of small glyphs that repeat, as text does.
std::vector<uint8_t> desktop_picture() {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
        fill(rgba, 0, y, kWidth, 1, 0x23395d + (y * 0x40 / kHeight) * 0x010101);
    }
    struct Window {
        uint32_t left, top, width, height, background, ink;
    };
    for (const Window& w : {Window{20, 20, 360, 220, 0x1e1e1e, 0xd4d4d4},
                            Window{300, 160, 320, 180, 0xf5f5f5, 0x222222}}) {
        fill(rgba, w.left, w.top, w.width, w.height, w.background);
        uint32_t seed = 7;
        for (uint32_t line = w.top + 8; line + 10 < w.top + w.height; line += 14) {
            for (uint32_t x = w.left + 8; x + 6 < w.left + w.width - 40; x += 7) {
                seed = seed * 1103515245 + 12345;
                uint32_t glyph = (seed >> 16) % 8;
                // Each glyph is one of eight small shapes: a bar whose height and place vary.
                fill(rgba, x + glyph % 3, line + glyph, 2 + glyph % 2, 10 - glyph, w.ink);
            }
        }
    }
    return rgba;
}

// The raw pixels deflated at zlib's fastest level: what any sensible PNG of them costs at most.
size_t deflated_size(const std::vector<uint8_t>& rgba) {
    uLongf size = compressBound(uLong(rgba.size()));
    std::vector<Bytef> out(size);
    EXPECT_EQ(compress2(out.data(), &size, rgba.data(), uLong(rgba.size()), 1), Z_OK);
    return size;
}

TEST(PngFile, ScreenPictureReadsBackWhole) {
    testing::TempDir dir;
    auto picture = desktop_picture();
    ASSERT_TRUE(write_png_rgba(dir / "shot.png", kWidth, kHeight, picture));
    auto png = testing::read_png(dir / "shot.png");
    EXPECT_EQ(png.width, kWidth);
    EXPECT_EQ(png.height, kHeight);
    EXPECT_EQ(png.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_TRUE(png.rgba == picture);
}

// Screenshots are mostly flat colour and repeated text: the file must take no more room than
// plain deflate of its pixels.
TEST(PngFile, ScreenPictureIsNoLargerThanItsPixelsDeflated) {
    testing::TempDir dir;
    auto picture = desktop_picture();
    ASSERT_TRUE(write_png_rgba(dir / "shot.png", kWidth, kHeight, picture));
    EXPECT_LE(std::filesystem::file_size(dir / "shot.png"), deflated_size(picture));
}

TEST(PngFile, EmptyPictureIsRefused) {
    testing::TempDir dir;
    EXPECT_FALSE(write_png_rgba(dir / "empty.png", 0, kHeight, {}));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

}  // namespace
}  // namespace zorvo
