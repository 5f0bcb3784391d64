/*
 * Converts BGRA frames to yuv420p or nv12 by cutting the rows into even bands, each written
 * straight into its own rows of the output planes. convert stores the source and target in
 * members, then BandWorkers::run calls convert_band for every band. The mutex taken in run makes
 * those member writes visible to the worker threads.
 */
#include "platform/linux/bgra_converter.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace zorvo {

unsigned usable_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return unsigned(CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// For example, 3 cores give 1 band, 6 give 3, and 16 are held to 4.
unsigned conversion_bands(unsigned cores) {
    // The encoder keeps about two cores busy at 1080p; from four cores on, a band per two.
    return cores <= 3 ? 1 : std::min(4u, cores / 2);
}

BgraConverter::BgraConverter(int width, int height, AVPixelFormat target, unsigned bands)
    : width_(width), height_(height), target_(target) {
    ok_ = (target == AV_PIX_FMT_YUV420P || target == AV_PIX_FMT_NV12) && width > 0 && height > 0;
    // With no workers made, convert only records its arguments and writes nothing.
    if (!ok_) return;
    // Detected once here, so the band threads never race on libyuv's first detection.
    libyuv::InitCpuFlags();
    band_top_ = even_band_tops(height, bands);
    workers_ = std::make_unique<BandWorkers>(band_top_.size() - 1,
                                             [this](size_t band) { convert_band(band); });
}

BgraConverter::~BgraConverter() = default;

void BgraConverter::convert_band(size_t band) {
    const int top = band_top_[band];
    // Chroma starts at top / 2, which is exact because band tops are even. A band starting at row
    // 270 writes chroma from row 135, so bands never share a chroma row.
    const int rows = band_top_[band + 1] - top;
    const uint8_t* src = source_ + size_t(top) * source_stride_;
    const int src_stride = int(source_stride_);
    auto plane_row = [&](int plane, int row) {
        return out_->data[plane] + size_t(row) * out_->linesize[plane];
    };
    if (target_ == AV_PIX_FMT_NV12) {
        libyuv::ARGBToNV12(src, src_stride, plane_row(0, top), out_->linesize[0],
                           plane_row(1, top / 2), out_->linesize[1], width_, rows);
    } else {
        libyuv::ARGBToI420(src, src_stride, plane_row(0, top), out_->linesize[0],
                           plane_row(1, top / 2), out_->linesize[1], plane_row(2, top / 2),
                           out_->linesize[2], width_, rows);
    }
}

void BgraConverter::convert(const uint8_t* bgra, size_t stride, AVFrame* out) {
    source_ = bgra;
    source_stride_ = stride;
    out_ = out;
    if (workers_) workers_->run();
}

}  // namespace zorvo
