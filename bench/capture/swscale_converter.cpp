/*
 * Converts a BGRA picture to planar 4:2:0 by splitting it into horizontal bands, each with its own
 * libswscale context, converted in parallel by BandWorkers. The constructor makes one context per
 * pair of adjacent band tops. convert stores the source, stride and output frame in members that
 * convert_band reads on the worker threads, so two converts must not overlap on one object. If any
 * context cannot be made, ok_ stays false, no workers exist and convert does nothing.
 */
#include "swscale_converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zorvo {

SwscaleBgraConverter::SwscaleBgraConverter(int width, int height, AVPixelFormat target,
                                           unsigned bands)
    : width_(width), height_(height), target_(target) {
    band_top_ = even_band_tops(height, bands);
    for (size_t i = 0; i + 1 < band_top_.size(); ++i) {
        int rows = band_top_[i + 1] - band_top_[i];
        SwsContext* ctx = sws_getContext(width, rows, AV_PIX_FMT_BGR0, width, rows, target,
                                         SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (ctx == nullptr) {
            ok_ = false;
            break;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The BGR source is read as full range (1) and written as limited range (0). Brightness 0
        // and contrast and saturation of 1<<16 (1.0 in 16.16 fixed point) leave the colours
        // unchanged.
        sws_setColorspaceDetails(ctx, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        contexts_.push_back(ctx);
    }
    if (!ok_) return;
    workers_ = std::make_unique<BandWorkers>(contexts_.size(),
                                             [this](size_t band) { convert_band(band); });
}

SwscaleBgraConverter::~SwscaleBgraConverter() {
    // The workers go first, so no band is still running when its context is freed.
    workers_.reset();
    for (auto* ctx : contexts_) sws_freeContext(ctx);
}

void SwscaleBgraConverter::convert_band(size_t band) {
    const int top = band_top_[band];
    const uint8_t* src[4] = {source_ + size_t(top) * source_stride_, nullptr, nullptr, nullptr};
    const int src_stride[4] = {int(source_stride_), 0, 0, 0};
    uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dst_stride[4] = {0, 0, 0, 0};
    // NV12 has a Y plane and one interleaved UV plane; yuv420p has separate U and V planes.
    const int planes = target_ == AV_PIX_FMT_NV12 ? 2 : 3;
    for (int p = 0; p < planes; ++p) {
        // Chroma planes have half the rows, so a band whose top is row 540 writes its chroma from
        // row 270.
        const int row = p == 0 ? top : top / 2;
        dst[p] = out_->data[p] + size_t(row) * out_->linesize[p];
        dst_stride[p] = out_->linesize[p];
    }
    // Slice start 0: each context was made for its band's height, so it sees the band as a whole
    // picture.
    sws_scale(contexts_[band], src, src_stride, 0, band_top_[band + 1] - top, dst, dst_stride);
}

void SwscaleBgraConverter::convert(const uint8_t* bgra, size_t stride, AVFrame* out) {
    source_ = bgra;
    source_stride_ = stride;
    out_ = out;
    if (workers_) workers_->run();
}

}  // namespace zorvo
