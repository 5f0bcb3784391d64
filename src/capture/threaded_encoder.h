#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/video_encoder.h"

namespace zorvo {

// Runs another encoder on a thread of its own, so the capture thread only copies each frame into
// one of a few reused buffers and goes back to grabbing on time. A full queue makes send_frame
// wait, at most one second, instead of piling frames up.
class ThreadedVideoEncoder final : public VideoEncoder {
  public:
    explicit ThreadedVideoEncoder(std::unique_ptr<VideoEncoder> inner, size_t depth = 3);
    ~ThreadedVideoEncoder() override;

    Status send_frame(const BgraFrame& frame, int64_t time_us) override;
    // Like send_frame, but swaps the frame with a free buffer instead of copying it: the caller
    // gets back a buffer of an earlier frame to grab into.
    Status send_frame_swapped(BgraFrame& frame, int64_t time_us);
    Status finish() override;
    std::string codec_name() const override { return inner_->codec_name(); }

  private:
    Status enqueue(int64_t time_us, const std::function<void(BgraFrame&)>& fill);
    void run();

    std::unique_ptr<VideoEncoder> inner_;
    std::vector<BgraFrame> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> free_;
    std::deque<std::pair<size_t, int64_t>> queued_;
    std::optional<AppError> error_;
    bool closing_ = false;
    bool finished_ = false;
    std::thread worker_;
};

}  // namespace zorvo
