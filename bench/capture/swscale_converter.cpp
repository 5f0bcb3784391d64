#include "swscale_converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace zorvo {

SwscaleBgraConverter::SwscaleBgraConverter(int width, int height, AVPixelFormat target,
                                           unsigned bands)
    : width_(width), height_(height), target_(target) {
    // Even band heights keep every band on whole chroma rows.
    int band_height =
        std::max(2, ((height + int(std::max(1u, bands)) - 1) / int(std::max(1u, bands)) + 1) & ~1);
    for (int top = 0; top < height; top += band_height) band_top_.push_back(top);
    band_top_.push_back(height);
    for (size_t i = 0; i + 1 < band_top_.size(); ++i) {
        int rows = band_top_[i + 1] - band_top_[i];
        SwsContext* ctx = sws_getContext(width, rows, AV_PIX_FMT_BGR0, width, rows, target,
                                         SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (ctx == nullptr) {
            ok_ = false;
            break;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(ctx, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        contexts_.push_back(ctx);
    }
    if (!ok_) return;
    for (size_t band = 1; band < contexts_.size(); ++band) {
        workers_.emplace_back(&SwscaleBgraConverter::worker, this, band);
    }
}

SwscaleBgraConverter::~SwscaleBgraConverter() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (auto& w : workers_) w.join();
    for (auto* ctx : contexts_) sws_freeContext(ctx);
}

void SwscaleBgraConverter::convert_band(size_t band) {
    const int top = band_top_[band];
    const uint8_t* src[4] = {source_ + size_t(top) * source_stride_, nullptr, nullptr, nullptr};
    const int src_stride[4] = {int(source_stride_), 0, 0, 0};
    uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dst_stride[4] = {0, 0, 0, 0};
    const int planes = target_ == AV_PIX_FMT_NV12 ? 2 : 3;
    for (int p = 0; p < planes; ++p) {
        const int row = p == 0 ? top : top / 2;
        dst[p] = out_->data[p] + size_t(row) * out_->linesize[p];
        dst_stride[p] = out_->linesize[p];
    }
    sws_scale(contexts_[band], src, src_stride, 0, band_top_[band + 1] - top, dst, dst_stride);
}

void SwscaleBgraConverter::worker(size_t band) {
    uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        convert_band(band);
        {
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

void SwscaleBgraConverter::convert(const uint8_t* bgra, size_t stride, AVFrame* out) {
    {
        std::lock_guard lock(mutex_);
        source_ = bgra;
        source_stride_ = stride;
        out_ = out;
        pending_ = workers_.size();
        ++generation_;
    }
    start_.notify_all();
    convert_band(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
}

}  // namespace zorvo
