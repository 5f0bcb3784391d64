#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/linux/band_workers.h"

struct SwsContext;

namespace zorvo {

// The libswscale conversion the encoder used before libyuv, kept to measure against: BGRA to a
// planar 4:2:0 format (yuv420p or nv12) in BT.709 limited range, in horizontal bands converted
// at the same time on worker threads.
class SwscaleBgraConverter {
  public:
    SwscaleBgraConverter(int width, int height, AVPixelFormat target, unsigned bands);
    ~SwscaleBgraConverter();
    SwscaleBgraConverter(const SwscaleBgraConverter&) = delete;
    SwscaleBgraConverter& operator=(const SwscaleBgraConverter&) = delete;

    bool ok() const { return ok_; }
    // bgra: height rows of width pixels, `stride` bytes apart.
    void convert(const uint8_t* bgra, size_t stride, AVFrame* out);

  private:
    void convert_band(size_t band);

    int width_, height_;
    AVPixelFormat target_;
    bool ok_ = true;
    std::vector<SwsContext*> contexts_;
    std::vector<int> band_top_;  // first row of each band, plus the height at the end

    const uint8_t* source_ = nullptr;
    size_t source_stride_ = 0;
    AVFrame* out_ = nullptr;
    std::unique_ptr<BandWorkers> workers_;
};

}  // namespace zorvo
