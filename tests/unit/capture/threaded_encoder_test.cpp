#include "capture/threaded_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace zorvo {
namespace {

// Keeps the first byte of each loaded picture in its slot and logs it when encoded (slowly if
// asked, failing on a chosen picture, not at all while held); notes where each step ran and any
// slot loaded while its picture still waited.
class RecordingEncoder final : public VideoEncoder {
  public:
    struct Log {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        // Lets held encodes go on.
        void release() {
            {
                std::lock_guard lock(mutex);
                held = false;
            }
            released.notify_all();
        }
        std::vector<std::pair<uint8_t, int64_t>> frames;  // first pixel byte, time
        std::set<std::thread::id> load_threads, encode_threads;
        int loads_into_busy_slots = 0;
        int finished = 0;
    };
    RecordingEncoder(std::shared_ptr<Log> log, size_t slots, int fail_at,
                     std::chrono::milliseconds delay)
        : log_(std::move(log)),
          slots_(slots),
          busy_(slots, false),
          fail_at_(fail_at),
          delay_(delay) {}
    size_t input_slots() const override { return slots_.size(); }
    Status load(size_t slot, const BgraView& picture) override {
        std::lock_guard lock(log_->mutex);
        log_->load_threads.insert(std::this_thread::get_id());
        if (busy_[slot]) ++log_->loads_into_busy_slots;
        busy_[slot] = true;
        slots_[slot] = picture.pixels[0];
        return {};
    }
    Status encode(size_t slot, int64_t time_us) override {
        std::this_thread::sleep_for(delay_);
        std::unique_lock lock(log_->mutex);
        log_->released.wait(lock, [&] { return !log_->held; });
        log_->encode_threads.insert(std::this_thread::get_id());
        busy_[slot] = false;
        if (sent_++ == fail_at_) return AppError::message("encoder broke");
        log_->frames.emplace_back(slots_[slot], time_us);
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
    std::vector<uint8_t> slots_;
    std::vector<bool> busy_;
    int fail_at_;
    std::chrono::milliseconds delay_;
    int sent_ = 0;
};

BgraView view_of_bytes(const std::vector<uint8_t>& bytes) {
    return {bytes.data(), 2, 2, 8};
}

TEST(ThreadedVideoEncoder, ConvertsOnTheCallersThreadAndEncodesEveryFrameInOrderOnItsOwn) {
    auto log = std::make_shared<RecordingEncoder::Log>();
    ThreadedVideoEncoder encoder(
        std::make_unique<RecordingEncoder>(log, 2, -1, std::chrono::milliseconds(2)),
        EncoderBehind::wait_then_fail);
    std::vector<uint8_t> grab(16);
    for (uint8_t i = 0; i < 20; ++i) {
        grab.assign(16, i);  // the grabber overwrites its memory at once
        ASSERT_TRUE(encoder.send_frame(view_of_bytes(grab), i * 1000).ok());
    }
    ASSERT_TRUE(encoder.finish().ok());
    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->frames.size(), 20u);
    for (uint8_t i = 0; i < 20; ++i) {
        EXPECT_EQ(log->frames[i].first, i);
        EXPECT_EQ(log->frames[i].second, i * 1000);
    }
    // A slot is loaded again only once its picture was encoded.
    EXPECT_EQ(log->loads_into_busy_slots, 0);
    EXPECT_EQ(log->load_threads, std::set{std::this_thread::get_id()});
    ASSERT_EQ(log->encode_threads.size(), 1u);
    EXPECT_NE(*log->encode_threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(log->finished, 1);
    EXPECT_FALSE(encoder.finish().ok());
}

TEST(ThreadedVideoEncoder, ErrorOfTheInnerEncoderReachesTheSenderAndTheFinish) {
    auto log = std::make_shared<RecordingEncoder::Log>();
    ThreadedVideoEncoder encoder(
        std::make_unique<RecordingEncoder>(log, 3, 1, std::chrono::milliseconds(0)),
        EncoderBehind::wait_then_fail);
    std::vector<uint8_t> grab(16, 1);
    Result<FrameTaken> last = FrameTaken::queued;
    for (int i = 0; i < 50 && last.ok(); ++i) {
        last = encoder.send_frame(view_of_bytes(grab), i);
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

// A frame the held-up encoder has no room for is dropped at once where the owner asks for that (a
// recording), or fails its send after a second (a buffer segment, which then ends); the frames
// queued before it are encoded once the encoder goes on, and so is a frame sent after that.
TEST(ThreadedVideoEncoder, AFrameWithNoRoomIsDroppedAtOnceOrFailsTheSendAsTheOwnerAsks) {
    for (EncoderBehind behind : {EncoderBehind::drop_frame, EncoderBehind::wait_then_fail}) {
        const bool drops = behind == EncoderBehind::drop_frame;
        SCOPED_TRACE(drops ? "drops" : "waits, then fails");
        auto log = std::make_shared<RecordingEncoder::Log>();
        log->held = true;
        ThreadedVideoEncoder encoder(
            std::make_unique<RecordingEncoder>(log, 2, -1, std::chrono::milliseconds(0)), behind);
        // Released however the test ends: the encoder's thread is joined when it goes.
        struct ReleasedAtEnd {
            RecordingEncoder::Log& log;
            ~ReleasedAtEnd() { log.release(); }
        } released_at_end{*log};
        auto send = [&](uint8_t value) {
            std::vector<uint8_t> grab(16, value);
            return encoder.send_frame(view_of_bytes(grab), value * 1000);
        };
        for (uint8_t i = 0; i < 2; ++i) {
            auto sent = send(i);
            ASSERT_TRUE(sent.ok()) << fmt_error(sent.error());
            EXPECT_EQ(*sent, FrameTaken::queued);
        }
        auto third = send(2);
        if (drops) {
            ASSERT_TRUE(third.ok()) << fmt_error(third.error());
            EXPECT_EQ(*third, FrameTaken::dropped);
        } else {
            ASSERT_FALSE(third.ok());
            EXPECT_EQ(third.error().text(), "the encoder did not take a frame within 1 s");
        }
        log->release();
        testing::wait_until(
            [&] {
                std::lock_guard lock(log->mutex);
                return log->frames.size() == 2;
            },
            std::chrono::seconds(60));
        auto fourth = send(3);
        ASSERT_TRUE(fourth.ok()) << fmt_error(fourth.error());
        EXPECT_EQ(*fourth, FrameTaken::queued);
        ASSERT_TRUE(encoder.finish().ok());
        std::lock_guard lock(log->mutex);
        std::vector<uint8_t> encoded;
        for (const auto& frame : log->frames) encoded.push_back(frame.first);
        EXPECT_EQ(encoded, (std::vector<uint8_t>{0, 1, 3}));
    }
}

TEST(ThreadedVideoEncoder, DroppedUnfinishedEncoderFinishesItsFile) {
    auto log = std::make_shared<RecordingEncoder::Log>();
    {
        ThreadedVideoEncoder encoder(
            std::make_unique<RecordingEncoder>(log, 3, -1, std::chrono::milliseconds(0)),
            EncoderBehind::wait_then_fail);
        std::vector<uint8_t> grab(16, 7);
        ASSERT_TRUE(encoder.send_frame(view_of_bytes(grab), 0).ok());
    }
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->frames.size(), 1u);
    EXPECT_EQ(log->finished, 1);
}

}  // namespace
}  // namespace zorvo
