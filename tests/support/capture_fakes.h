#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture_session.h"
#include "platform/audio_source.h"
#include "platform/screen_source.h"
#include "platform/video_encoder.h"

namespace zorvo::testing {

// The colour (B, G, R) a fake screen shows at a virtual-screen point.
inline uint32_t fake_screen_colour(int64_t x, int64_t y) {
    return uint32_t((x * 7 + y * 13) & 0xFF) | (uint32_t((x + y) & 0xFF) << 8) |
           (uint32_t((x ^ y) & 0xFF) << 16);
}

// A display of fake monitors whose pixels follow fake_screen_colour; grabs of rectangles that
// touch a monitor named in `failing` fail.
class FakeScreenSource final : public ScreenSource {
  public:
    std::vector<ScreenMonitor> monitor_list = {{"one", 0, 0, 64, 48, true}};
    std::optional<AppError> monitors_error;
    std::set<std::string> failing;
    // Grabs that succeed but deliver an empty frame.
    bool empty_frames = false;
    // How long each grab takes, and how much longer each grabber's first grab takes.
    std::chrono::milliseconds grab_delay{0};
    std::chrono::milliseconds first_grab_delay{0};
    std::atomic<int> grabs{0};
    std::atomic<int> grabbers_opened{0};
    bool compositing = true;
    // The threads announced to a grabber as grabbing on a frame clock, in order, and the grabs
    // made on a thread not announced before.
    std::mutex threads_mutex;
    std::vector<std::thread::id> grabbing_threads;
    int grabs_on_unannounced_threads = 0;

    // Holds the first grab of the next grabber opened until release_first_grab() or until
    // `at_most` has passed, as a busy display that gives a starting capture its first frame late.
    void hold_next_first_grab(std::chrono::milliseconds at_most) {
        std::lock_guard lock(hold_mutex_);
        hold_next_ = true;
        hold_for_ = at_most;
        released_ = false;
        let_go_ = false;
    }
    void release_first_grab() {
        {
            std::lock_guard lock(hold_mutex_);
            released_ = true;
        }
        hold_changed_.notify_all();
    }
    // A held first grab is waiting now.
    bool first_grab_held() {
        std::lock_guard lock(hold_mutex_);
        return holding_;
    }
    // The held first grab has gone on: released, or its time has passed.
    bool first_grab_let_go() {
        std::lock_guard lock(hold_mutex_);
        return let_go_;
    }

    // While held, every grab waits, as the grabs of a program that is stopped do. Returns when
    // a grab has begun to wait (or at once on release).
    void hold_grabs(bool hold) {
        std::unique_lock lock(hold_mutex_);
        grabs_held_ = hold;
        const int waiting = grabs_waiting_;
        hold_changed_.notify_all();
        if (hold) hold_changed_.wait(lock, [&] { return grabs_waiting_ > waiting; });
    }

    // When each grab was asked for, in order.
    std::vector<std::chrono::steady_clock::time_point> grab_times() {
        std::lock_guard lock(grab_times_mutex_);
        return grab_times_;
    }

    bool composited() override { return compositing; }
    Result<std::vector<ScreenMonitor>> monitors() override {
        if (monitors_error) return *monitors_error;
        return monitor_list;
    }

    Result<std::unique_ptr<ScreenGrabber>> open_grabber(int32_t x, int32_t y, uint32_t width,
                                                        uint32_t height) override {
        for (const auto& m : monitor_list) {
            if (failing.count(m.name) && x >= m.x && y >= m.y && x < m.x + m.width &&
                y < m.y + m.height) {
                return AppError::message("grab of " + m.name + " failed");
            }
        }
        grabbers_opened.fetch_add(1);
        bool held = false;
        {
            std::lock_guard lock(hold_mutex_);
            held = std::exchange(hold_next_, false);
        }
        return std::unique_ptr<ScreenGrabber>(new Grabber(*this, x, y, width, height, held));
    }

  private:
    void wait_while_first_grab_held() {
        std::unique_lock lock(hold_mutex_);
        holding_ = true;
        hold_changed_.wait_for(lock, hold_for_, [&] { return released_; });
        holding_ = false;
        let_go_ = true;
    }

    void wait_while_grabs_held() {
        std::unique_lock lock(hold_mutex_);
        if (!grabs_held_) return;
        ++grabs_waiting_;
        hold_changed_.notify_all();
        hold_changed_.wait(lock, [&] { return !grabs_held_; });
    }

    void note_grab() {
        std::lock_guard lock(grab_times_mutex_);
        grab_times_.push_back(std::chrono::steady_clock::now());
    }

    std::mutex grab_times_mutex_;
    std::vector<std::chrono::steady_clock::time_point> grab_times_;
    std::mutex hold_mutex_;
    std::condition_variable hold_changed_;
    bool hold_next_ = false;
    std::chrono::milliseconds hold_for_{0};
    bool released_ = false;
    bool holding_ = false;
    bool let_go_ = false;
    bool grabs_held_ = false;
    int grabs_waiting_ = 0;

    class Grabber final : public ScreenGrabber {
      public:
        Grabber(FakeScreenSource& owner, int32_t x, int32_t y, uint32_t w, uint32_t h, bool held)
            : owner_(owner), x_(x), y_(y), w_(w), h_(h), first_held_(held) {}
        uint32_t width() const override { return w_; }
        uint32_t height() const override { return h_; }
        void enter_grabbing_thread() override {
            std::lock_guard lock(owner_.threads_mutex);
            owner_.grabbing_threads.push_back(std::this_thread::get_id());
            announced_ = std::this_thread::get_id();
        }
        Result<const BgraFrame*> grab() override {
            if (announced_ != std::this_thread::get_id()) {
                std::lock_guard lock(owner_.threads_mutex);
                ++owner_.grabs_on_unannounced_threads;
            }
            owner_.grabs.fetch_add(1);
            owner_.note_grab();
            owner_.wait_while_grabs_held();
            std::this_thread::sleep_for(owner_.grab_delay);
            if (!grabbed_before_) std::this_thread::sleep_for(owner_.first_grab_delay);
            if (!grabbed_before_ && first_held_) owner_.wait_while_first_grab_held();
            grabbed_before_ = true;
            BgraFrame& frame = frame_;
            if (owner_.empty_frames) {
                frame = {};
                return &frame_;
            }
            frame.width = w_;
            frame.height = h_;
            frame.pixels.resize(size_t(w_) * h_ * 4);
            for (uint32_t row = 0; row < h_; ++row) {
                for (uint32_t col = 0; col < w_; ++col) {
                    uint32_t c = fake_screen_colour(x_ + int64_t(col), y_ + int64_t(row));
                    uint8_t* p = frame.pixels.data() + (size_t(row) * w_ + col) * 4;
                    p[0] = uint8_t(c);
                    p[1] = uint8_t(c >> 8);
                    p[2] = uint8_t(c >> 16);
                    p[3] = 0x7F;  // the alpha byte of a grab means nothing
                }
            }
            return &frame_;
        }

      private:
        FakeScreenSource& owner_;
        int32_t x_, y_;
        uint32_t w_, h_;
        BgraFrame frame_;
        std::thread::id announced_;
        bool grabbed_before_ = false;
        bool first_held_ = false;
    };
};

// Records what an encoder was given; can fail on a chosen frame or at creation.
struct FakeEncoderLog {
    std::mutex mutex;
    std::vector<VideoEncoderSettings> created;
    std::vector<int64_t> frame_times;
    int finished = 0;
    // Frames sent after the encoder was finished.
    int frames_after_finish = 0;
};

class FakeVideoEncoderFactory final : public VideoEncoderFactory {
  public:
    std::shared_ptr<FakeEncoderLog> log = std::make_shared<FakeEncoderLog>();
    std::optional<AppError> create_error;
    // 0-based index of the frame whose send fails; -1 never.
    int fail_at_frame = -1;

    Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings& settings) override {
        if (create_error) return *create_error;
        std::lock_guard lock(log->mutex);
        log->created.push_back(settings);
        return std::unique_ptr<VideoEncoder>(new Encoder(log, fail_at_frame));
    }

  private:
    class Encoder final : public VideoEncoder {
      public:
        Encoder(std::shared_ptr<FakeEncoderLog> log, int fail_at) : log_(log), fail_at_(fail_at) {}
        size_t input_slots() const override { return 3; }
        Status load(size_t, const BgraView& picture) override {
            if (picture.pixels == nullptr || picture.width == 0) {
                return AppError::message("empty frame");
            }
            return {};
        }
        Status encode(size_t, int64_t time_us) override {
            if (sent_++ == fail_at_) return AppError::message("encoder broke");
            std::lock_guard lock(log_->mutex);
            log_->frame_times.push_back(time_us);
            if (log_->finished > 0) ++log_->frames_after_finish;
            return {};
        }
        Status finish() override {
            std::lock_guard lock(log_->mutex);
            ++log_->finished;
            return {};
        }
        std::string codec_name() const override { return "fake"; }

      private:
        std::shared_ptr<FakeEncoderLog> log_;
        int fail_at_;
        int sent_ = 0;
    };
};

// A session's frame handler that notes the time of each frame it takes; told to refuse, it
// answers `dropped` to every frame until let in, as an encoder whose input slots are all taken.
class FakeFrameHandler final : public FrameHandler {
  public:
    void refuse() {
        std::lock_guard lock(mutex_);
        refusing_ = true;
    }
    void let_in() {
        std::lock_guard lock(mutex_);
        refusing_ = false;
    }
    // Waits until it has refused `count` frames or `deadline` has passed; true if it has.
    bool wait_refused(int count, std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return refused_ >= count; });
    }
    int refused() {
        std::lock_guard lock(mutex_);
        return refused_;
    }
    std::vector<int64_t> taken_times() {
        std::lock_guard lock(mutex_);
        return taken_times_;
    }
    Result<FrameTaken> handle_capture_frame(const BgraView&, int64_t time_us) override {
        std::lock_guard lock(mutex_);
        if (refusing_) {
            ++refused_;
            changed_.notify_all();
            return FrameTaken::dropped;
        }
        taken_times_.push_back(time_us);
        return FrameTaken::queued;
    }
    void end_picture_at(int64_t) override {}
    Status handle_capture_closed() override { return {}; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool refusing_ = false;
    int refused_ = 0;
    std::vector<int64_t> taken_times_;
};

// A maker that gives every session the same handler.
inline FrameHandlerMaker handing_out(std::shared_ptr<FrameHandler> handler) {
    return [handler](const VideoEncoderSettings&) -> Result<std::shared_ptr<FrameHandler>> {
        return handler;
    };
}

// Sound sources that deliver scripted bytes: each read hands out the next chunk, then silence
// (zeros of `idle_bytes`) until stopped. A source listed in `missing` cannot be opened.
class FakeAudioDevices final : public AudioDevices {
  public:
    AudioFormat format;
    std::map<AudioSourceKind, std::deque<std::vector<uint8_t>>> chunks;
    std::set<AudioSourceKind> missing;
    size_t idle_bytes = 0;
    // Fails a read once the scripted chunks are used up.
    bool fail_after_chunks = false;
    // Reads that found the scripted chunks used up: the reader has taken every chunk.
    std::shared_ptr<std::atomic<int>> silent_reads = std::make_shared<std::atomic<int>>(0);

    Result<std::unique_ptr<AudioStream>> open(AudioSourceKind kind) override {
        std::lock_guard lock(mutex_);
        if (missing.count(kind)) return AppError::message("no such device");
        return std::unique_ptr<AudioStream>(new Stream(format, std::move(chunks[kind]), idle_bytes,
                                                       fail_after_chunks, silent_reads));
    }

  private:
    class Stream final : public AudioStream {
      public:
        Stream(AudioFormat format, std::deque<std::vector<uint8_t>> chunks, size_t idle, bool fail,
               std::shared_ptr<std::atomic<int>> silent_reads)
            : format_(format),
              chunks_(std::move(chunks)),
              idle_(idle),
              fail_(fail),
              silent_reads_(std::move(silent_reads)) {}
        AudioFormat format() const override { return format_; }
        Result<size_t> read(std::span<uint8_t> into) override {
            if (chunks_.empty()) {
                silent_reads_->fetch_add(1);
                if (fail_) return AppError::message("device unplugged");
                size_t n = std::min(idle_, into.size());
                std::memset(into.data(), 0, n);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return n;
            }
            auto& chunk = chunks_.front();
            size_t n = std::min(chunk.size(), into.size());
            std::memcpy(into.data(), chunk.data(), n);
            chunk.erase(chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
            if (chunk.empty()) chunks_.pop_front();
            return n;
        }

      private:
        AudioFormat format_;
        std::deque<std::vector<uint8_t>> chunks_;
        size_t idle_;
        bool fail_;
        std::shared_ptr<std::atomic<int>> silent_reads_;
    };
    std::mutex mutex_;
};

}  // namespace zorvo::testing
