#include "recording/clip_saves.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "media/encoder_choice.h"
#include "recording/replay_buffer.h"
#include "recording/segment_store.h"
#include "recording_fakes.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using testing::RecordingApp;

// Only a run that would hang ends by this; every wait is for a condition.
constexpr auto kHangGuard = 60s;

// Saves pressed one after another while the first one's ffmpeg is held: what each joined, by the
// segments its concat list named.
class ClipSaves : public ::testing::Test {
  protected:
    ClipSaves() {
        set_force_software_encoder(true);
        folder = rec.app.temp.path() / "data" / "buffer";
        fs::create_directories(folder);
        BufferEngine& engine = rec.app.state.buffer;
        engine.running->store(true);
        engine.clip_length->store(10);
        engine.segment_length.store(5000ms);
        rec.ffmpeg.during_run = [this](const std::vector<std::string>& args) {
            if (args.size() < 9 || args[4] != "concat") return;
            std::ifstream in(args[8]);
            std::string list((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            std::unique_lock lock(mutex);
            lists.push_back(list);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        };
    }
    ~ClipSaves() override { release(); }

    // Four segments, a save pressed at the newest one's end and held in its ffmpeg run, a fifth
    // segment and a second press, which waits: their futures. Segment n ends at t + 5n s.
    std::pair<std::future<Status>, std::future<Status>> one_running_one_waiting() {
        for (int i = 0; i < 4; ++i) record_segment(t + std::chrono::seconds(5 * i));
        auto running = press(t + 15s);
        EXPECT_TRUE(wait_for_runs(1));
        record_segment(t + 20s);
        auto waiting = press(t + 20s);
        EXPECT_TRUE(wait_until_one_waits());
        return {std::move(running), std::move(waiting)};
    }

    // Lists the next segment, its picture ending at `ended`.
    void record_segment(steady::time_point ended) {
        fs::path seg = folder / ("seg-" + std::to_string(next++) + ".mp4");
        testing::write_bytes(seg, 4096);
        list_segment(rec.app.state.buffer, seg, 5.0, ended);
    }
    std::future<Status> press(steady::time_point at) {
        return std::async(std::launch::async,
                          [this, at] { return save_last_clip_job(rec.handle(), at); });
    }
    bool wait_for_runs(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [&] { return lists.size() >= count; });
    }
    bool wait_for_notices(size_t count) {
        auto deadline = steady::now() + kHangGuard;
        while (testing::capture_notices(rec.app).size() < count) {
            if (steady::now() > deadline) return false;
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 5ms);
        }
        return true;
    }
    bool wait_until_one_waits() {
        ClipSaveLine& line = *rec.app.state.buffer.saves;
        std::unique_lock lock(line.mutex);
        return line.changed.wait_for(lock, kHangGuard, [&] { return line.waiting != nullptr; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::vector<std::string> lists_taken() {
        std::lock_guard lock(mutex);
        return lists;
    }

    RecordingApp rec;
    const steady::time_point t = steady::now();
    fs::path folder;
    int next = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lists;
    bool released = false;
};

// The names in a concat list, in order.
std::vector<std::string> segments_in(const std::string& list) {
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = list.find("file '", at)) != std::string::npos) {
        at += 6;
        names.push_back(list.substr(at, list.find('\'', at) - at));
    }
    return names;
}

TEST_F(ClipSaves, ASaveThatWaitsEndsItsClipAtItsOwnPressNotWhenItRuns) {
    auto [first, second] = one_running_one_waiting();
    // Footage recorded after the second press is not its clip's.
    for (int i = 5; i < 9; ++i) record_segment(t + std::chrono::seconds(5 * i));
    EXPECT_EQ(lists_taken().size(), 1u) << "one save runs at a time";
    release();
    ASSERT_TRUE(first.get().ok());
    ASSERT_TRUE(second.get().ok());
    auto taken = lists_taken();
    ASSERT_EQ(taken.size(), 2u);
    // A clip of 10 s takes three segments of 5 s: each ends with the segment of its own press.
    EXPECT_EQ(segments_in(taken[0]),
              (std::vector<std::string>{"seg-1.mp4", "seg-2.mp4", "seg-3.mp4"}));
    EXPECT_EQ(segments_in(taken[1]),
              (std::vector<std::string>{"seg-2.mp4", "seg-3.mp4", "seg-4.mp4"}));
}

TEST_F(ClipSaves, APressWhileOneWaitsJoinsItAtOnceAndItsClipEndsAtTheNewestPress) {
    auto [running, waiting] = one_running_one_waiting();
    for (int i = 5; i < 8; ++i) record_segment(t + std::chrono::seconds(5 * i));
    auto joining = press(t + 35s);
    // The joining press is told at once, while the first save still runs.
    ASSERT_TRUE(wait_for_notices(1));
    auto notice = testing::capture_notices(rec.app)[0].payload;
    EXPECT_NE(notice.find("joins the waiting clip"), std::string::npos) << notice;
    EXPECT_NE(notice.find("One clip of 25 s"), std::string::npos) << notice;
    EXPECT_EQ(lists_taken().size(), 1u);

    release();
    EXPECT_TRUE(running.get().ok());
    EXPECT_TRUE(waiting.get().ok());
    EXPECT_TRUE(joining.get().ok());
    auto taken = lists_taken();
    ASSERT_EQ(taken.size(), 2u) << "the joined presses make one clip";
    // From the waiting clip's start to the joining press, though the buffer listed newer
    // footage meanwhile and let the oldest of it go.
    EXPECT_EQ(segments_in(taken[1]),
              (std::vector<std::string>{"seg-2.mp4", "seg-3.mp4", "seg-4.mp4", "seg-5.mp4",
                                        "seg-6.mp4", "seg-7.mp4"}));
}

TEST_F(ClipSaves, APressThatWouldMakeTheWaitingClipTooLongIsRefusedAtOnceInWords) {
    auto [running, waiting] = one_running_one_waiting();
    const auto late = t + 20s + kLongestJoin + 5s;
    record_segment(late);
    Status refused = save_last_clip_job(rec.handle(), late);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(fmt_error(refused.error()).find("This press was not saved"), std::string::npos)
        << fmt_error(refused.error());
    release();
    EXPECT_TRUE(running.get().ok());
    EXPECT_TRUE(waiting.get().ok());
    EXPECT_EQ(lists_taken().size(), 2u);
}

}  // namespace
}  // namespace zorvo
