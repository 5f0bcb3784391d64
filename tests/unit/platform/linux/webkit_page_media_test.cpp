#include "platform/linux/webkit_page_media.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

// The formats ffmpeg names that the pages' player decodes, beside those it is handed a copy of:
// other codecs, and other bit depths or chroma layouts of the same codecs.
TEST(WebkitPageMedia, PlaysEightBitFourTwoZeroOfItsDecodersOnly) {
    struct Case {
        VideoFormat video;
        bool plays;
    };
    const Case cases[] = {
        {{"h264", "yuv420p"}, true},        {{"h264", "yuvj420p"}, true},
        {{"vp9", "yuv420p"}, true},         {{"vp8", "yuv420p"}, true},
        {{"theora", "yuv420p"}, true},      {{"h264", "yuv420p10le"}, false},
        {{"h264", "yuv444p"}, false},       {{"h264", "yuv422p"}, false},
        {{"vp9", "yuv420p10le"}, false},    {{"hevc", "yuv420p"}, false},
        {{"av1", "yuv420p"}, false},        {{"mpeg4", "yuv420p"}, false},
        {{"prores", "yuv422p10le"}, false}, {{"h264", ""}, false},
    };
    WebkitPageMedia page;
    for (const Case& c : cases) {
        EXPECT_EQ(page.plays(c.video), c.plays) << c.video.codec << " " << c.video.pixel_format;
    }
}

TEST(WebkitPageMedia, ShowsPicturesUpToTwoToTheTwentyNinthPixels) {
    WebkitPageMedia page;
    EXPECT_TRUE(page.shows_picture(16384, 16384));  // 2^28
    EXPECT_TRUE(page.shows_picture(1, (1u << 29) - 1));
    EXPECT_FALSE(page.shows_picture(16384, 32768));  // 2^29
    EXPECT_FALSE(page.shows_picture(22500, 33300));
    EXPECT_FALSE(page.shows_picture(0xFFFFFFFF, 0xFFFFFFFF));
}

}  // namespace
}  // namespace zorvo
