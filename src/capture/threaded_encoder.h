#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/video_encoder.h"

namespace zorvo {

// What a frame meets when every input slot still waits to be encoded.
enum class EncoderBehind {
    // It waits for a slot, at most one second, and the send fails after that: a buffer segment
    // then ends and the buffer starts the next.
    wait_then_fail,
    // It is dropped at once and the capture keeps its pace while the encoder catches up: a
    // recording loses frames, never the rest of its picture.
    drop_frame,
};

// Whether a sent frame was queued for the encoder or dropped (see EncoderBehind).
enum class FrameTaken { queued, dropped };

// Runs another encoder's encoding on a thread of its own, so the capture thread only converts
// each picture into a free input slot and goes back to grabbing on time. When every slot waits
// to be encoded, a frame is handled as `behind` says instead of piling frames up.
class ThreadedVideoEncoder final {
  public:
    ThreadedVideoEncoder(std::unique_ptr<VideoEncoder> inner, EncoderBehind behind);
    ~ThreadedVideoEncoder();
    ThreadedVideoEncoder(const ThreadedVideoEncoder&) = delete;
    ThreadedVideoEncoder& operator=(const ThreadedVideoEncoder&) = delete;

    // Converts the picture on the calling thread and queues it, or drops it; its memory is free
    // again on return.
    Result<FrameTaken> send_frame(const BgraView& picture, int64_t time_us);
    // Encodes what is queued and completes the file. Called once.
    // Makes the last picture last until end_us (see VideoEncoder::end_picture_at).
    void end_picture_at(int64_t end_us);
    Status finish();
    std::string codec_name() const { return inner_->codec_name(); }

  private:
    void run();

    std::unique_ptr<VideoEncoder> inner_;
    const EncoderBehind behind_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> free_;
    std::deque<std::pair<size_t, int64_t>> queued_;
    std::optional<AppError> error_;
    bool closing_ = false;
    bool finished_ = false;
    std::optional<int64_t> end_us_;
    std::thread worker_;
};

}  // namespace zorvo
