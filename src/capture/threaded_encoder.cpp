#include "capture/threaded_encoder.h"

#include <chrono>

namespace zorvo {

ThreadedVideoEncoder::ThreadedVideoEncoder(std::unique_ptr<VideoEncoder> inner, size_t depth)
    : inner_(std::move(inner)), buffers_(depth) {
    for (size_t i = 0; i < depth; ++i) free_.push_back(i);
    worker_ = std::thread(&ThreadedVideoEncoder::run, this);
}

ThreadedVideoEncoder::~ThreadedVideoEncoder() {
    if (!finished_) (void)finish();
}

Status ThreadedVideoEncoder::send_frame(const BgraFrame& frame, int64_t time_us) {
    return enqueue(time_us, [&](BgraFrame& slot) {
        // Copying into a buffer that was used before touches no fresh memory.
        slot.width = frame.width;
        slot.height = frame.height;
        slot.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    });
}

Status ThreadedVideoEncoder::send_frame_swapped(BgraFrame& frame, int64_t time_us) {
    return enqueue(time_us, [&](BgraFrame& slot) { std::swap(slot, frame); });
}

Status ThreadedVideoEncoder::enqueue(int64_t time_us, const std::function<void(BgraFrame&)>& fill) {
    std::unique_lock lock(mutex_);
    if (finished_) return AppError::message("the encoder has already finished");
    if (error_) return *error_;
    if (!changed_.wait_for(lock, std::chrono::seconds(1),
                           [&] { return !free_.empty() || error_.has_value(); })) {
        return AppError::message("the encoder did not take a frame within 1 s");
    }
    if (error_) return *error_;
    size_t slot = free_.back();
    free_.pop_back();
    lock.unlock();
    fill(buffers_[slot]);
    lock.lock();
    queued_.emplace_back(slot, time_us);
    changed_.notify_all();
    return {};
}

void ThreadedVideoEncoder::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
        if (queued_.empty()) return;
        auto [slot, time_us] = queued_.front();
        queued_.pop_front();
        bool failed = error_.has_value();
        lock.unlock();
        Status sent = failed ? Status() : inner_->send_frame(buffers_[slot], time_us);
        lock.lock();
        if (!sent && !error_) error_ = sent.error();
        free_.push_back(slot);
        changed_.notify_all();
    }
}

Status ThreadedVideoEncoder::finish() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return AppError::message("the encoder has already finished");
        finished_ = true;
        closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
    Status finished = inner_->finish();
    if (error_) return *error_;
    return finished;
}

}  // namespace zorvo
