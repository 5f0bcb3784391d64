#include "capture/threaded_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zorvo {
namespace {

// Records frames on the worker thread; can be slow, or fail on a chosen frame.
class RecordingEncoder final : public VideoEncoder {
  public:
    struct Log {
        std::mutex mutex;
        std::vector<std::pair<uint8_t, int64_t>> frames;  // first pixel byte, time
        int finished = 0;
    };
    RecordingEncoder(std::shared_ptr<Log> log, int fail_at, std::chrono::milliseconds delay)
        : log_(std::move(log)), fail_at_(fail_at), delay_(delay) {}
    Status send_frame(const BgraFrame& frame, int64_t time_us) override {
        std::this_thread::sleep_for(delay_);
        if (sent_++ == fail_at_) return AppError::message("encoder broke");
        std::lock_guard lock(log_->mutex);
        log_->frames.emplace_back(frame.pixels[0], time_us);
        return {};
    }
    Status finish() override {
        std::lock_guard lock(log_->mutex);
        ++log_->finished;
        return {};
    }
    std::string codec_name() const override { return "recording"; }

  private:
    std::shared_ptr<Log> log_;
    int fail_at_;
    std::chrono::milliseconds delay_;
    int sent_ = 0;
};

BgraFrame frame_of(uint8_t value) {
    BgraFrame frame;
    frame.width = 2;
    frame.height = 2;
    frame.pixels.assign(16, value);
    return frame;
}

TEST(ThreadedVideoEncoder, DeliversEveryFrameInOrderWithItsOwnBytes) {
    auto log = std::make_shared<RecordingEncoder::Log>();
    ThreadedVideoEncoder encoder(
        std::make_unique<RecordingEncoder>(log, -1, std::chrono::milliseconds(2)), 2);
    BgraFrame reused;
    for (uint8_t i = 0; i < 20; ++i) {
        reused = frame_of(i);  // the caller overwrites its frame at once
        ASSERT_TRUE(encoder.send_frame(reused, i * 1000).ok());
    }
    ASSERT_TRUE(encoder.finish().ok());
    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->frames.size(), 20u);
    for (uint8_t i = 0; i < 20; ++i) {
        EXPECT_EQ(log->frames[i].first, i);
        EXPECT_EQ(log->frames[i].second, i * 1000);
    }
    EXPECT_EQ(log->finished, 1);
    EXPECT_FALSE(encoder.finish().ok());
}

TEST(ThreadedVideoEncoder, ErrorOfTheInnerEncoderReachesTheSenderAndTheFinish) {
    auto log = std::make_shared<RecordingEncoder::Log>();
    ThreadedVideoEncoder encoder(
        std::make_unique<RecordingEncoder>(log, 1, std::chrono::milliseconds(0)), 3);
    Status last;
    for (int i = 0; i < 50 && last.ok(); ++i) {
        last = encoder.send_frame(frame_of(1), i);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().text(), "encoder broke");
    auto finished = encoder.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().text(), "encoder broke");
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->frames.size(), 1u);
    EXPECT_EQ(log->finished, 1);  // the file is still completed
}

TEST(ThreadedVideoEncoder, DroppedUnfinishedEncoderFinishesItsFile) {
    auto log = std::make_shared<RecordingEncoder::Log>();
    {
        ThreadedVideoEncoder encoder(
            std::make_unique<RecordingEncoder>(log, -1, std::chrono::milliseconds(0)));
        ASSERT_TRUE(encoder.send_frame(frame_of(7), 0).ok());
    }
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->frames.size(), 1u);
    EXPECT_EQ(log->finished, 1);
}

}  // namespace
}  // namespace zorvo
