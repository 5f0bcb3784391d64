/*
 * Runs an inner VideoEncoder on a worker thread, passing input slot indices between free_ and
 * queued_ under one mutex and condition variable. send_frame takes a free slot, loads the picture
 * into it outside the lock, and queues the slot with its time. run encodes queued slots and
 * returns them to free_. finish stops the worker, then forwards end_picture_at and finish to the
 * inner encoder. The first encode error is kept in error_, and later sends and finish return it.
 */
#include "capture/threaded_encoder.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace zorvo {
namespace {

// How long a frame waits for a free slot before a send that waits fails.
constexpr auto kSlotWaitLimit = std::chrono::seconds(1);

}  // namespace

ThreadedVideoEncoder::ThreadedVideoEncoder(std::unique_ptr<VideoEncoder> inner,
                                           EncoderBehind behind)
    : inner_(std::move(inner)), behind_(behind) {
    // At least one slot, even when the inner encoder reports none.
    for (size_t i = 0; i < std::max<size_t>(1, inner_->input_slots()); ++i) free_.push_back(i);
    worker_ = std::thread(&ThreadedVideoEncoder::run, this);
}

ThreadedVideoEncoder::~ThreadedVideoEncoder() {
    if (!finished_) (void)finish();
}

Result<FrameTaken> ThreadedVideoEncoder::send_frame(const BgraView& picture, int64_t time_us) {
    std::unique_lock lock(mutex_);
    if (finished_) return AppError::message("the encoder has already finished");
    if (error_) return *error_;
    // Also wakes on an error, so a waiting send returns the worker's error rather than the
    // timeout.
    auto slot_free = [&] { return !free_.empty() || error_.has_value(); };
    if (behind_ == EncoderBehind::drop_frame && !slot_free()) return FrameTaken::dropped;
    if (!changed_.wait_for(lock, kSlotWaitLimit, slot_free)) {
        return AppError::message("the encoder did not take a frame within " +
                                 std::to_string(kSlotWaitLimit.count()) + " s");
    }
    if (error_) return *error_;
    size_t slot = free_.back();
    free_.pop_back();
    // The slot now belongs to this call alone, so the load runs unlocked while the worker encodes
    // other slots.
    lock.unlock();
    Status loaded = inner_->load(slot, picture);
    lock.lock();
    if (!loaded) {
        free_.push_back(slot);
        return loaded.error();
    }
    queued_.emplace_back(slot, time_us);
    changed_.notify_all();
    return FrameTaken::queued;
}

void ThreadedVideoEncoder::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        // With closing_ set, the loop still drains what is queued and returns only when the queue
        // is empty.
        changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
        if (queued_.empty()) return;
        auto [slot, time_us] = queued_.front();
        queued_.pop_front();
        // After an error, queued slots are skipped but still returned to free_.
        bool failed = error_.has_value();
        lock.unlock();
        Status sent = failed ? Status() : inner_->encode(slot, time_us);
        lock.lock();
        if (!sent && !error_) error_ = sent.error();
        free_.push_back(slot);
        changed_.notify_all();
    }
}

void ThreadedVideoEncoder::end_picture_at(int64_t end_us) {
    std::lock_guard lock(mutex_);
    end_us_ = end_us;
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
    // Handed on only now: the worker no longer uses the inner encoder.
    if (end_us_) inner_->end_picture_at(*end_us_);
    Status finished = inner_->finish();
    // A worker error takes precedence over the inner finish result.
    if (error_) return *error_;
    return finished;
}

}  // namespace zorvo
