// The on-screen counter's reader against frames of known column greys, encoded as the program
// encodes its own (H.264, 4:2:0, BT.601 limited range).
#include "unit/recording/x_counter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "unit/capture/system_servers.h"

namespace zorvo {
namespace {

struct CounterFrame {
    int width;
    int height;
    int value;
};

// A one-frame video whose four columns show `value` as the counter paints it.
std::string counter_frame_video(const testing::TempDir& dir, const CounterFrame& frame) {
    std::string graph;
    for (int digit = 0; digit < testing::kCounterDigits; ++digit) {
        int grey = ((frame.value >> (4 * digit)) & 15) * 16 + 8;
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", grey, grey, grey);
        graph += "color=c=" + std::string(colour) + ":s=" + std::to_string(frame.width / 4) + "x" +
                 std::to_string(frame.height) + ":d=0.1[c" + std::to_string(digit) + "];";
    }
    graph += "[c0][c1][c2][c3]hstack=inputs=4";
    std::string file = (dir.path() / ("frame-" + std::to_string(frame.width) + "-" +
                                      std::to_string(frame.value) + ".mp4"))
                           .string();
    testing::run_output("ffmpeg -v error -y -filter_complex '" + graph +
                        "' -frames:v 1 -c:v libx264 -qp 10 -pix_fmt yuv420p -color_range tv "
                        "-colorspace smpte170m '" +
                        file + "' 2>&1");
    return file;
}

TEST(CounterReader, ReadsTheValueThatAFrameShowsAtTheRecordedSizes) {
    testing::TempDir dir;
    // A low digit of 12 beside a 1 read as 13 beside a 0 at 1080p when ffmpeg turned the frame
    // to grey, whose range it got wrong: the clip then seemed 1.5 s off.
    const CounterFrame frames[] = {
        {1920, 1080, 0x201C}, {1920, 1080, 0x0000}, {1920, 1080, 0xFFFF},
        {1920, 1080, 0x1A5F}, {320, 240, 0x201C},   {320, 240, 0x0F1E},
    };
    for (const auto& frame : frames) {
        std::string file = counter_frame_video(dir, frame);
        auto values = testing::read_counter(file);
        ASSERT_EQ(values.size(), 1u) << file;
        EXPECT_EQ(values[0], frame.value)
            << frame.width << "x" << frame.height << ": read " << std::hex << values[0];
    }
}

}  // namespace
}  // namespace zorvo
