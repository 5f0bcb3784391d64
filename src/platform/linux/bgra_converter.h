#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/linux/band_workers.h"

namespace zorvo {

// The cores this process may run on (its CPU affinity, which a pinned process has narrower than
// the machine's count), at least 1.
unsigned usable_cores();
// Bands for a converter sharing `cores` cores with the encoder. More bands only shorten the
// conversion's wall time and each costs a thread wake-up a frame, so a frame is cut only where
// cores are left over beside the encoder's own threads.
unsigned conversion_bands(unsigned cores);

// Converts BGRA pictures of one size to planar 4:2:0 (yuv420p or nv12), BT.601 limited range,
// with libyuv's SIMD row functions. A 1080p frame is cut into horizontal bands converted at the
// same time: the calling thread takes the first band and worker threads the others.
class BgraConverter {
  public:
    BgraConverter(int width, int height, AVPixelFormat target, unsigned bands);
    ~BgraConverter();
    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // False for a target other than yuv420p and nv12.
    bool ok() const { return ok_; }
    // The first row of each band, plus the height at the end.
    const std::vector<int>& band_tops() const { return band_top_; }
    // bgra: height rows of width pixels, `stride` bytes apart. Writes every pixel of `out`'s
    // planes, which must have the converter's size and format.
    void convert(const uint8_t* bgra, size_t stride, AVFrame* out);

  private:
    void convert_band(size_t band);

    int width_, height_;
    AVPixelFormat target_;
    bool ok_ = true;
    std::vector<int> band_top_;

    // Written before each run of the workers, which read them.
    const uint8_t* source_ = nullptr;
    size_t source_stride_ = 0;
    AVFrame* out_ = nullptr;
    // Last, so the band threads end before what they use goes.
    std::unique_ptr<BandWorkers> workers_;
};

}  // namespace zorvo
