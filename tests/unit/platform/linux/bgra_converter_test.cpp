#include "platform/linux/bgra_converter.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorvo {
namespace {

struct Yuv {
    double y, u, v;
};

// BT.601 limited range from the definition, independent of any conversion library.
Yuv bt601_limited(double r, double g, double b) {
    return {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255,
            128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
            128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
}

// A picture with flat areas, saturated colours and fine detail, plus bytes past each row's end
// that must never be read into the result.
struct Picture {
    int width, height;
    size_t stride;
    std::vector<uint8_t> bgra;

    Picture(int w, int h) : width(w), height(h), stride(size_t(w) * 4 + 12) {
        bgra.assign(stride * size_t(h), 0xFF);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pixel(x, y);
                p[0] = uint8_t(x < w / 2 ? 255 : (x * 37 + y * 11) & 0xFF);
                p[1] = uint8_t(y < h / 2 ? 0 : (x * 5 + y * 29) & 0xFF);
                p[2] = uint8_t((x + y) % 3 == 0 ? 255 : (x * y) & 0xFF);
                p[3] = 0x42;  // the alpha byte of a grab means nothing
            }
        }
    }
    uint8_t* pixel(int x, int y) { return bgra.data() + size_t(y) * stride + size_t(x) * 4; }
    // The reference value of one luma sample, and of the chroma of the 2x2 block at (cx, cy),
    // averaged over the pixels the picture has there.
    Yuv luma(int x, int y) {
        const uint8_t* p = pixel(x, y);
        return bt601_limited(p[2], p[1], p[0]);
    }
    Yuv chroma(int cx, int cy) {
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 2 * cy; y < std::min(height, 2 * cy + 2); ++y) {
            for (int x = 2 * cx; x < std::min(width, 2 * cx + 2); ++x) {
                const uint8_t* p = pixel(x, y);
                b += p[0], g += p[1], r += p[2], ++n;
            }
        }
        return bt601_limited(r / n, g / n, b / n);
    }
};

struct ConversionCase {
    int width, height;
    unsigned bands;
    AVPixelFormat format;
};

class BgraConverterPicture : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(BgraConverterPicture, EverySampleMatchesTheReferenceWithinRounding) {
    const ConversionCase c = GetParam();
    Picture picture(c.width, c.height);
    AVFrame* frame = av_frame_alloc();
    frame->format = c.format;
    frame->width = c.width;
    frame->height = c.height;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    // A value no sample of the picture converts to, so a row no band wrote shows.
    for (int p = 0; p < (c.format == AV_PIX_FMT_NV12 ? 2 : 3); ++p) {
        const int rows = p == 0 ? c.height : (c.height + 1) / 2;
        std::fill_n(frame->data[p], size_t(frame->linesize[p]) * rows, uint8_t(0));
    }

    BgraConverter converter(c.width, c.height, c.format, c.bands);
    ASSERT_TRUE(converter.ok());
    const auto& tops = converter.band_tops();
    ASSERT_EQ(tops.front(), 0);
    ASSERT_EQ(tops.back(), c.height);
    for (size_t i = 1; i + 1 < tops.size(); ++i) EXPECT_EQ(tops[i] % 2, 0) << "band " << i;
    converter.convert(picture.bgra.data(), picture.stride, frame);

    // libyuv rounds its fixed-point coefficients; chroma also averages before converting.
    constexpr double kTolerance = 2.0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            double got = frame->data[0][size_t(y) * frame->linesize[0] + x];
            ASSERT_NEAR(got, picture.luma(x, y).y, kTolerance) << "luma at " << x << "," << y;
        }
    }
    for (int cy = 0; cy < (c.height + 1) / 2; ++cy) {
        for (int cx = 0; cx < (c.width + 1) / 2; ++cx) {
            double u, v;
            if (c.format == AV_PIX_FMT_NV12) {
                const uint8_t* uv = frame->data[1] + size_t(cy) * frame->linesize[1] + 2 * cx;
                u = uv[0], v = uv[1];
            } else {
                u = frame->data[1][size_t(cy) * frame->linesize[1] + cx];
                v = frame->data[2][size_t(cy) * frame->linesize[2] + cx];
            }
            Yuv want = picture.chroma(cx, cy);
            ASSERT_NEAR(u, want.u, kTolerance) << "U at " << cx << "," << cy;
            ASSERT_NEAR(v, want.v, kTolerance) << "V at " << cx << "," << cy;
        }
    }
    av_frame_free(&frame);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BgraConverterPicture,
    ::testing::Values(ConversionCase{1920, 1080, 4, AV_PIX_FMT_YUV420P},
                      ConversionCase{1920, 1080, 4, AV_PIX_FMT_NV12},
                      ConversionCase{64, 48, 3, AV_PIX_FMT_YUV420P},
                      // Odd sizes: the last column and row have chroma of their own.
                      ConversionCase{33, 17, 4, AV_PIX_FMT_YUV420P},
                      ConversionCase{31, 9, 2, AV_PIX_FMT_NV12},
                      // More bands asked for than the picture has row pairs.
                      ConversionCase{6, 4, 8, AV_PIX_FMT_YUV420P},
                      ConversionCase{2, 2, 1, AV_PIX_FMT_YUV420P}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        const ConversionCase& c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "_in_" +
               std::to_string(c.bands) + "_bands_" + av_get_pix_fmt_name(c.format);
    });

// Narrows the calling thread to the first `count` CPUs it may run on, for the test's span.
class PinnedThread {
  public:
    explicit PinnedThread(int count) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &narrowed), ++kept;
        }
        ok_ =
            CPU_COUNT(&narrowed) == count && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~PinnedThread() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool ok() const { return ok_; }

  private:
    cpu_set_t saved_;
    bool ok_ = false;
};

TEST(BgraConverter, CountsOnlyTheCoresTheProcessMayRunOn) {
    // A recorder pinned to one core (as `taskset` does) must not plan for the machine's others.
    PinnedThread pinned(1);
    ASSERT_TRUE(pinned.ok());
    EXPECT_EQ(usable_cores(), 1u);
    EXPECT_EQ(conversion_bands(usable_cores()), 1u);
}

TEST(BgraConverter, CutsFramesOnlyWhereCoresAreLeftBesideTheEncoder) {
    struct Case {
        unsigned cores, bands;
    };
    for (Case c :
         {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{6, 3}, Case{8, 4}, Case{64, 4}}) {
        EXPECT_EQ(conversion_bands(c.cores), c.bands) << c.cores << " cores";
    }
}

TEST(BgraConverter, RefusesOtherTargets) {
    EXPECT_FALSE(BgraConverter(64, 48, AV_PIX_FMT_YUV444P, 2).ok());
}

}  // namespace
}  // namespace zorvo
