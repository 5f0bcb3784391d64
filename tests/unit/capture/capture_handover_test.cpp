// Two capture sessions recorded back to back, as the replay buffer's segments are: however a busy
// machine orders the answers to their grabs, the successor's first picture is newer than every
// picture its predecessor kept, so the files joined show no instant twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "capture/capture_session.h"
#include "support/child_process.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// A screen whose pictures are numbered in the order they are taken (the number is in the first
// pixel). Once a second grabber is asked for, the first grabber's next grab takes its picture
// only after the second grabber's first grab has taken one, and the second grabber is handed out
// only once that grab of the first is under way: the later request is answered first, as a busy
// server or a descheduled thread makes it.
class OvertakingScreen final : public ScreenSource {
  public:
    const ScreenMonitor monitor{"one", 0, 0, 16, 16, true};

    Result<std::vector<ScreenMonitor>> monitors() override { return {{monitor}}; }
    bool composited() override { return true; }
    Result<std::unique_ptr<ScreenGrabber>> open_grabber(int32_t, int32_t, uint32_t width,
                                                        uint32_t height) override {
        std::unique_lock lock(mutex_);
        int index = opened_++;
        changed_.notify_all();
        if (index == 1) changed_.wait_for(lock, 10s, [&] { return first_waits_; });
        return std::unique_ptr<ScreenGrabber>(new Grabber(*this, index, width, height));
    }
    // Whether the second grabber's first picture was taken while the first grabber's grab waited.
    bool overtook() {
        std::lock_guard lock(mutex_);
        return overtook_;
    }

  private:
    class Grabber final : public ScreenGrabber {
      public:
        Grabber(OvertakingScreen& owner, int index, uint32_t width, uint32_t height)
            : owner_(owner), index_(index) {
            frame_.width = width;
            frame_.height = height;
            frame_.pixels.assign(size_t(width) * height * 4, 0);
        }
        uint32_t width() const override { return frame_.width; }
        uint32_t height() const override { return frame_.height; }
        Result<const BgraFrame*> grab() override {
            std::unique_lock lock(owner_.mutex_);
            if (index_ == 0 && owner_.opened_ > 1 && !owner_.second_took_) {
                owner_.first_waits_ = true;
                owner_.changed_.notify_all();
                owner_.changed_.wait_for(lock, 10s, [&] { return owner_.second_took_; });
                owner_.first_waits_ = false;
            } else if (index_ == 1 && !owner_.second_took_) {
                owner_.overtook_ = owner_.first_waits_;
                owner_.second_took_ = true;
                owner_.changed_.notify_all();
            }
            uint32_t number = ++owner_.taken_;
            std::memcpy(frame_.pixels.data(), &number, sizeof number);
            return &frame_;
        }

      private:
        OvertakingScreen& owner_;
        int index_;
        BgraFrame frame_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    int opened_ = 0;
    uint32_t taken_ = 0;
    bool first_waits_ = false;
    bool second_took_ = false;
    bool overtook_ = false;
};

// Encoders that note the number of each picture they encode, one list per encoder made.
class NumberingEncoders final : public VideoEncoderFactory {
  public:
    Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings&) override {
        std::lock_guard lock(mutex_);
        lists_.emplace_back();
        return std::unique_ptr<VideoEncoder>(new Encoder(*this, lists_.size() - 1));
    }
    std::vector<std::vector<uint32_t>> lists() {
        std::lock_guard lock(mutex_);
        return lists_;
    }

  private:
    class Encoder final : public VideoEncoder {
      public:
        Encoder(NumberingEncoders& owner, size_t list) : owner_(owner), list_(list) {}
        size_t input_slots() const override { return 2; }
        Status load(size_t slot, const BgraView& picture) override {
            std::memcpy(&loaded_[slot], picture.pixels, sizeof(uint32_t));
            return {};
        }
        Status encode(size_t slot, int64_t) override {
            std::lock_guard lock(owner_.mutex_);
            owner_.lists_[list_].push_back(loaded_[slot]);
            return {};
        }
        Status finish() override { return {}; }
        std::string codec_name() const override { return "numbering"; }

      private:
        NumberingEncoders& owner_;
        size_t list_;
        uint32_t loaded_[2] = {};
    };

    std::mutex mutex_;
    std::vector<std::vector<uint32_t>> lists_;
};

TEST(CaptureHandover, ThePredecessorKeepsNoPictureNewerThanItsSuccessorsFirst) {
    OvertakingScreen screens;
    NumberingEncoders encoders;
    CaptureFlags flags;
    flags.output_path = "/tmp/unused.mp4";
    flags.width = screens.monitor.width;
    flags.height = screens.monitor.height;
    flags.frame_rate = 10;
    CaptureSessionOptions options;
    options.monitor = screens.monitor;
    // Generous: a loaded machine may take long for the first frame; only a hang fails.
    options.first_frame_timeout = 60s;
    options.hand_over_to = std::make_shared<FrameHandover>();
    auto first = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(first.ok()) << fmt_error(first.error());
    options.take_over_from = options.hand_over_to;
    options.hand_over_to = std::make_shared<FrameHandover>();
    auto second = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(second.ok()) << fmt_error(second.error());
    auto control = second->control;
    ASSERT_TRUE(wait_until([&] { return control->frames_encoded.load() >= 2; }, 60s));
    ASSERT_TRUE(stop_capture_session(std::move(*first)).ok());
    ASSERT_TRUE(stop_capture_session(std::move(*second)).ok());

    ASSERT_TRUE(screens.overtook());
    auto lists = encoders.lists();
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_FALSE(lists[0].empty());
    ASSERT_FALSE(lists[1].empty());
    EXPECT_LT(*std::max_element(lists[0].begin(), lists[0].end()), lists[1].front())
        << "the predecessor kept a picture taken after its successor's first";
    EXPECT_TRUE(std::is_sorted(lists[1].begin(), lists[1].end()));
}

}  // namespace
}  // namespace zorvo
