// Records the screen for a moment and tells how the kernel scheduled the thread that grabbed:
// the tests run it as another user, with or without a RealtimeKit on the system bus.
//
//   zorvo_grab_priority_probe OUTPUT.mp4 [--spinning-realtime-thread]
//
// Prints "frames=N policy=P priority=Q nice=I slice_ns=S" and exits 0 once the recording made at
// least ten frames. With --spinning-realtime-thread another thread of the probe, made round-robin
// by the probe itself, spins through sched_yield (which never blocks) for 400 ms of CPU while the
// capture runs, as a library's own real-time thread may; it then prints "spun=1".

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "capture/capture_session.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/x11_screen_source.h"
#include "support/wrapped_screens.h"
#include "unit/capture/thread_scheduling.h"

namespace zorvo {
namespace {

// Notes how the grabbing thread is scheduled at its second grab, when every hook has run.
class WatchedScreenSource final : public testing::WrappingScreenSource {
  public:
    using WrappingScreenSource::WrappingScreenSource;

    std::optional<testing::ThreadScheduling> grabbing_thread() {
        std::lock_guard lock(mutex_);
        return grabbing_thread_;
    }

  private:
    class Grabber final : public testing::ForwardingGrabber {
      public:
        Grabber(WatchedScreenSource& owner, std::unique_ptr<ScreenGrabber> inner)
            : ForwardingGrabber(std::move(inner)), owner_(owner) {}
        Result<BgraView> grab_view() override {
            if (++grabs_ == 2) {
                std::lock_guard lock(owner_.mutex_);
                owner_.grabbing_thread_ = testing::thread_scheduling(gettid());
            }
            return ForwardingGrabber::grab_view();
        }

      private:
        WatchedScreenSource& owner_;
        int grabs_ = 0;
    };
    std::unique_ptr<ScreenGrabber> wrap(std::unique_ptr<ScreenGrabber> grabber) override {
        return std::make_unique<Grabber>(*this, std::move(grabber));
    }

    std::mutex mutex_;
    std::optional<testing::ThreadScheduling> grabbing_thread_;
};

// CPU time the calling thread has used.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Spins at real-time priority 1 for `cpu` of CPU time without blocking; false where the policy
// is refused or the wall-clock deadline passes first.
bool spin_at_realtime_priority(std::chrono::nanoseconds cpu) {
    sched_param param{};
    param.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_RR, &param) != 0) return false;
    const auto start = thread_cpu_time();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (thread_cpu_time() - start < cpu) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        sched_yield();
    }
    return true;
}

int probe(const char* output, bool spinning_thread) {
    X11ScreenSource x11("");
    WatchedScreenSource screens(x11);
    auto monitors = screens.monitors();
    if (!monitors || monitors->empty()) {
        std::fprintf(stderr, "no screen\n");
        return 2;
    }
    AvVideoEncoderFactory encoders;
    CaptureSessionOptions options;
    options.monitor = monitors->front();
    options.allow_hardware = false;
    CaptureFlags flags;
    flags.output_path = output;
    flags.width = uint32_t(options.monitor.width);
    flags.height = uint32_t(options.monitor.height);
    flags.frame_rate = 30;
    auto session = start_capture_session(screens, encoders, options, flags);
    if (!session) {
        std::fprintf(stderr, "%s\n", fmt_error(session.error()).c_str());
        return 2;
    }
    auto control = session->control;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (control->frames_encoded.load() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool spun = false;
    if (spinning_thread) {
        std::thread([&] {
            spun = spin_at_realtime_priority(std::chrono::milliseconds(400));
        }).join();
    }
    auto stopped = stop_capture_session(std::move(*session));
    if (!stopped) std::fprintf(stderr, "%s\n", fmt_error(stopped.error()).c_str());
    auto grabbing = screens.grabbing_thread();
    std::printf("frames=%llu policy=%d priority=%d nice=%d slice_ns=%lld\n",
                (unsigned long long)control->frames_encoded.load(),
                grabbing ? grabbing->policy : -1, grabbing ? grabbing->priority : -1,
                grabbing ? grabbing->nice : 99,
                grabbing && grabbing->slice_ns ? *grabbing->slice_ns : -1LL);
    if (spun) std::printf("spun=1\n");
    return stopped && control->frames_encoded.load() >= 10 && spun == spinning_thread ? 0 : 1;
}

}  // namespace
}  // namespace zorvo

int main(int argc, char** argv) {
    const bool spinning = argc == 3 && std::string_view(argv[2]) == "--spinning-realtime-thread";
    if (argc != 2 && !spinning) {
        std::fprintf(stderr, "usage: %s OUTPUT.mp4 [--spinning-realtime-thread]\n", argv[0]);
        return 2;
    }
    return zorvo::probe(argv[1], spinning);
}
