#include "capture/capture_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "support/capture_fakes.h"
#include "support/child_process.h"

namespace zorvo {
namespace {

using testing::FakeScreenSource;
using testing::FakeVideoEncoderFactory;
using testing::wait_until;
using namespace std::chrono_literals;

class CaptureSession : public ::testing::Test {
  protected:
    CaptureSession() {
        screens.monitor_list = {{"one", 0, 0, 64, 48, true}};
        options.monitor = screens.monitor_list[0];
        // Generous: a loaded machine may take long for the first frame; only a hang fails.
        options.first_frame_timeout = 60s;
        flags.output_path = "/tmp/unused.mp4";
        flags.width = 64;
        flags.height = 48;
        flags.frame_rate = 200;
    }
    FakeScreenSource screens;
    FakeVideoEncoderFactory encoders;
    CaptureSessionOptions options;
    CaptureFlags flags;
};

TEST_F(CaptureSession, RecordsFromTimeZeroUntilStoppedAndFinishesOnce) {
    auto session = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(session.ok()) << fmt_error(session.error());
    auto control = session->control;
    ASSERT_TRUE(wait_until([&] { return control->frames_encoded.load() >= 2; }, 60s));
    ASSERT_TRUE(stop_capture_session(std::move(*session)).ok());

    std::lock_guard lock(encoders.log->mutex);
    EXPECT_EQ(encoders.log->frames_after_finish, 0);
    ASSERT_EQ(encoders.log->created.size(), 1u);
    EXPECT_EQ(encoders.log->created[0].fps, 200u);
    EXPECT_EQ(encoders.log->finished, 1);
    const auto& times = encoders.log->frame_times;
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(control->frames_encoded.load(), times.size());
    // The picture lasts until the newest frame's slot ends.
    auto seconds = captured_seconds(*control, 200);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_DOUBLE_EQ(*seconds, double(times.back()) / 1e6 + 0.005);
    // The session's own thread grabbed, and told its grabber so before the first grab (which lets
    // the grabber ask the system to serve it promptly).
    std::lock_guard threads_lock(screens.threads_mutex);
    ASSERT_EQ(screens.grabbing_threads.size(), 1u);
    EXPECT_NE(screens.grabbing_threads[0], std::this_thread::get_id());
    EXPECT_EQ(screens.grabs_on_unannounced_threads, 0);
}

TEST_F(CaptureSession, FramesAreStampedOnTheFrameRatesSlots) {
    // Each grab takes 1.3 frame intervals, so most come late by part of an interval.
    flags.frame_rate = 100;
    screens.grab_delay = std::chrono::milliseconds(13);
    auto session = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(session.ok()) << fmt_error(session.error());
    auto control = session->control;
    ASSERT_TRUE(wait_until([&] { return control->frames_encoded.load() >= 3; }, 60s));
    ASSERT_TRUE(stop_capture_session(std::move(*session)).ok());

    std::lock_guard lock(encoders.log->mutex);
    const auto& times = encoders.log->frame_times;
    ASSERT_GE(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_EQ(times[i] % 10'000, 0) << "frame " << i << " at " << times[i] << " us";
        EXPECT_GT(times[i], times[i - 1]);
    }
    // Every slot up to the last frame's holds a frame or is counted as missed (and so are those
    // that passed between the last frame and the stop).
    EXPECT_GE(control->frames_encoded.load() + control->frames_missed.load(),
              uint64_t(times.back() / 10'000 + 1));
}

// A first frame the handler has no room for is grabbed again at the next frame slot, never in a
// loop as fast as the screen answers; the grab that is kept is time zero.
TEST_F(CaptureSession, AFirstFrameTheHandlerRefusesIsGrabbedAgainAtTheNextFrameSlot) {
    auto handler = std::make_shared<testing::FakeFrameHandler>();
    options.make_handler = testing::handing_out(handler);
    handler->refuse();
    auto starting = std::async(std::launch::async, [&] {
        return start_capture_session(screens, encoders, options, flags);
    });
    EXPECT_TRUE(handler->wait_refused(5, 60s));
    handler->let_in();
    auto session = starting.get();
    ASSERT_TRUE(session.ok()) << fmt_error(session.error());
    const auto first_at = session->first_frame_at;
    ASSERT_TRUE(stop_capture_session(std::move(*session)).ok());

    // Each grab is noted after its request, which the frame's time is: the grabs noted before
    // time zero are the refused ones.
    const auto grabs = screens.grab_times();
    const size_t refused =
        size_t(std::count_if(grabs.begin(), grabs.end(), [&](auto at) { return at < first_at; }));
    ASSERT_GE(refused, 1u);
    ASSERT_LT(refused, grabs.size());
    EXPECT_EQ(size_t(handler->refused()), refused);
    // A grab per frame slot at most, and a slow machine grabs less often, never more.
    const auto interval = std::chrono::nanoseconds(1s) / flags.frame_rate;
    const auto refusing_for = grabs[refused - 1] - grabs[0];
    EXPECT_LE(refused, size_t(refusing_for / interval) + 2)
        << refused << " grabs refused within "
        << std::chrono::duration_cast<std::chrono::microseconds>(refusing_for).count()
        << " us at a frame interval of "
        << std::chrono::duration_cast<std::chrono::microseconds>(interval).count() << " us";
    const auto taken = handler->taken_times();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), 0);
}

// A capture that stops a while (its program suspended, the machine starved) leaves a hole in its
// picture: the newest one longer than asked is noted, where the picture resumes and how much it
// lost, also at the picture's end when a successor took over meanwhile.
TEST_F(CaptureSession, NotesTheNewestHoleInItsPictureLongerThanAsked) {
    using steady = std::chrono::steady_clock;
    const std::chrono::microseconds longer_than = 200ms;
    const std::chrono::microseconds stall = 400ms;
    const int64_t frame_us = frame_slot_us(1, flags.frame_rate);
    options.note_holes_longer_than = longer_than;
    auto frames_after = [&](const SessionControl& control, uint64_t count) {
        const uint64_t from = control.frames_encoded.load();
        ASSERT_TRUE(wait_until([&] { return control.frames_encoded.load() >= from + count; }, 60s));
    };
    auto stalled = [&] {
        screens.hold_grabs(true);
        const auto held = steady::now();
        wait_until([&] { return steady::now() - held >= stall; }, 60s);
    };

    // A stall inside the picture.
    auto session = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(session.ok()) << fmt_error(session.error());
    auto control = session->control;
    frames_after(*control, 3);
    stalled();
    screens.hold_grabs(false);
    frames_after(*control, 3);
    ASSERT_TRUE(stop_capture_session(std::move(*session)).ok());
    {
        // The newest jump in the frames' times longer than asked (a busy machine may add its own).
        std::lock_guard lock(encoders.log->mutex);
        const auto& times = encoders.log->frame_times;
        std::optional<PictureHole> newest;
        int64_t widest = 0;
        for (size_t i = 1; i < times.size(); ++i) {
            int64_t lost = times[i] - times[i - 1] - frame_us;
            if (lost > longer_than.count()) newest = PictureHole{times[i], lost};
            widest = std::max(widest, lost);
        }
        EXPECT_GE(widest, stall.count() - frame_us);
        EXPECT_EQ(newest_hole(*control), newest);
    }

    // A successor takes the picture over while the capture is stalled: the hole ends the picture.
    options.hand_over_to = std::make_shared<FrameHandover>();
    auto handed = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(handed.ok()) << fmt_error(handed.error());
    control = handed->control;
    frames_after(*control, 3);
    stalled();
    ASSERT_TRUE(options.hand_over_to->successor_starts(steady::now()));
    screens.hold_grabs(false);
    ASSERT_TRUE(wait_until([&] { return control->ended(); }, 60s));
    auto hole = newest_hole(*control);
    ASSERT_TRUE(hole.has_value());
    EXPECT_EQ(hole->resumes_us, control->end_us.load());
    EXPECT_EQ(hole->lost_us, control->end_us.load() - control->last_frame_us.load() - frame_us);
    EXPECT_GE(hole->lost_us, stall.count() - frame_us);
    EXPECT_TRUE(stop_capture_session(std::move(*handed)).ok());
}

TEST(FrameSlot, AGrabTakesTheSlotNearestToItButNeverAnEarlierOneThanItWasDueFor) {
    using std::chrono::microseconds;
    const microseconds interval(16'667);
    struct Case {
        microseconds since_first;
        uint64_t due;
        uint64_t slot;
    };
    for (auto c :
         std::vector<Case>{{microseconds(0), 0, 0},
                           {microseconds(16'800), 1, 1},                 // on time
                           {microseconds(16'667 * 3 + 8'000), 3, 3},     // late, nearer its own
                           {microseconds(16'667 * 6 + 11'600), 6, 7},    // nearer the next
                           {microseconds(16'667 * 2 + 30'000), 2, 4},    // held up longer
                           {microseconds(16'667 * 5 - 3'000), 5, 5},     // a little early
                           {microseconds(16'667 * 4 + 2'000), 5, 5}}) {  // slot 4 is taken
        EXPECT_EQ(frame_slot(c.since_first, interval, c.due), c.slot)
            << c.since_first.count() << " us, due for slot " << c.due;
    }
    EXPECT_EQ(frame_slot_us(7, 60), 116'667);
    EXPECT_EQ(frame_slot_us(30'000, 60), 500'000'000);
}

TEST_F(CaptureSession, EncoderErrorEndsTheThreadAndTheStopReportsIt) {
    encoders.fail_at_frame = 2;
    auto session = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(session.ok());
    // The thread ends by itself (it marks the session stopped as it leaves); the stop finds it
    // ended and reports its error.
    auto control = session->control;
    ASSERT_TRUE(wait_until([&] { return control->stop.load(); }, 60s));
    auto stopped = stop_capture_session(std::move(*session));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().text(), "Screen capture error: Frame handler error: encoder broke");
    std::lock_guard lock(encoders.log->mutex);
    EXPECT_EQ(encoders.log->frame_times.size(), 2u);
    EXPECT_EQ(encoders.log->finished, 1);
}

TEST_F(CaptureSession, StartFailuresAreReportedNotHung) {
    encoders.create_error = AppError::message("disk full");
    auto no_encoder = start_capture_session(screens, encoders, options, flags);
    ASSERT_FALSE(no_encoder.ok());
    EXPECT_EQ(no_encoder.error().text(), "New handler error: disk full");

    encoders.create_error.reset();
    screens.empty_frames = true;
    auto empty = start_capture_session(screens, encoders, options, flags);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().text(),
              "Frame handler error: the screen grab delivered an empty frame");

    screens.empty_frames = false;
    screens.grab_delay = std::chrono::milliseconds(300);
    options.first_frame_timeout = std::chrono::milliseconds(50);
    auto slow = start_capture_session(screens, encoders, options, flags);
    ASSERT_FALSE(slow.ok());
    // What the capture was still doing when the wait ran out depends on the machine's pace.
    EXPECT_TRUE(slow.error().text().starts_with(
        "the screen capture delivered no frame within 50 ms (it was still "))
        << slow.error().text();

    screens.grab_delay = 0ms;
    options.first_frame_timeout = 60s;
    screens.failing = {"one"};
    auto no_screen = start_capture_session(screens, encoders, options, flags);
    ASSERT_FALSE(no_screen.ok());
    EXPECT_EQ(no_screen.error().text(), "Screen capture error: grab of one failed");
}

TEST_F(CaptureSession, RefusesBadFrameRatesAndSizes) {
    flags.frame_rate = 0;
    EXPECT_FALSE(start_capture_session(screens, encoders, options, flags).ok());
    flags.frame_rate = 30;
    flags.width = 1;
    EXPECT_FALSE(start_capture_session(screens, encoders, options, flags).ok());
    EXPECT_TRUE(encoders.log->created.empty());
}

TEST(SessionFrameSize, EvenAndNeverLargerThanTheMonitor) {
    struct Case {
        uint32_t w, h;
        ScreenMonitor monitor;
        FrameSize expected;
    } cases[] = {
        {1920, 1080, {"m", 0, 0, 1920, 1080}, {1920, 1080}},
        {1366, 767, {"m", 0, 0, 1366, 767}, {1366, 766}},
        {1365, 768, {"m", 0, 0, 1365, 768}, {1364, 768}},
        {4000, 4000, {"m", 0, 0, 801, 601}, {800, 600}},
        {100, 100, {"m", 0, 0, -5, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        CaptureFlags flags;
        flags.width = c.w;
        flags.height = c.h;
        EXPECT_EQ(session_frame_size(flags, c.monitor), c.expected) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace zorvo
