// What the user meets while a recording waits long for its first frame, as on a busy machine: the
// start keeps the recording slot to itself without holding its lock, so every other press is
// answered at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/app_handle.h"
#include "app/settings_file.h"
#include "recording/recorder.h"
#include "recording/recording_session.h"
#include "recording/replay_buffer.h"
#include "recording/settings_apply.h"
#include "recording_fakes.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::RecordingApp;
using testing::returned;

// How late the display gives the recording its first frame unless the test lets it go first.
constexpr auto kLateFirstFrame = std::chrono::milliseconds(15000);
// How long a test waits for something that must happen, however busy the machine.
constexpr auto kDeadline = std::chrono::milliseconds(120000);
constexpr char kStartingRefusal[] =
    "A recording is already starting; it can be stopped once it shows as recording.";

// Standard error goes to a file while it lives, so that a test can wait for another thread's log
// line.
class LogToFile {
  public:
    LogToFile() : file_(dir_.path() / "log.txt") {
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~LogToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    LogToFile(const LogToFile&) = delete;
    LogToFile& operator=(const LogToFile&) = delete;
    bool has(const std::string& text) const {
        std::ifstream in(file_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str().find(text) != std::string::npos;
    }

  private:
    testing::TempDir dir_;
    fs::path file_;
    int saved_ = -1;
};

class SlowStart : public ::testing::Test {
  protected:
    SlowStart() {
        // The start's own limit is not what this test is about.
        rec.capture.recording_first_frame_limit = std::chrono::milliseconds(600000);
        rec.app.tray.created = true;
    }
    ~SlowStart() override {
        rec.app.screens.release_first_grab();
        for (auto* call : {&start, &other}) {
            if (call->valid()) wait_pumping([&] { return returned(*call); });
        }
        stop_buffer_engine(rec.app.state.buffer);
        wait_pumping([&] { return rec.app.state.buffer.live_threads->load() == 0; });
    }

    bool wait_pumping(const std::function<bool()>& check) {
        return rec.wait_pumping(check, kDeadline);
    }

    // Starts a recording on a thread of its own, as the tray or a page does, and waits until it
    // waits for its late first frame.
    std::future<Status> start_slowly() {
        rec.app.screens.hold_next_first_grab(kLateFirstFrame);
        auto call = std::async(std::launch::async,
                               [this] { return begin_recording(rec.handle(), std::nullopt); });
        wait_pumping([&] { return rec.app.screens.first_grab_held() || returned(call); });
        return call;
    }

    // Lets the first frame come and waits for the start to end.
    Status let_the_start_end() {
        rec.app.screens.release_first_grab();
        EXPECT_TRUE(wait_pumping([&] { return returned(start); }));
        return start.get();
    }

    std::shared_ptr<RecordingSession> running_session() {
        return rec.app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    }

    RecordingApp rec;
    std::future<Status> start;
    std::future<Status> other;
};

Settings quiet_settings() {
    Settings settings;
    settings.record_system_audio = false;
    settings.discord_rpc_enabled = false;
    return settings;
}

// The record key again, a setting changed, the replay buffer switched on or off: each is answered
// while the first frame is still held back, and the recording then starts as it would have.
TEST_F(SlowStart, WhatTheUserDoesMeanwhileIsAnsweredAtOnce) {
    struct Case {
        std::string name;
        std::function<Status(RecordingApp&)> act;
        std::optional<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"the record key pressed again",
         [](RecordingApp& r) { return begin_recording(r.handle(), std::nullopt); },
         kStartingRefusal},
        {"a setting changed",
         [](RecordingApp& r) {
             Settings changed = quiet_settings();
             changed.fps = 30;
             return apply_new_settings(r.handle(), changed);
         },
         std::nullopt},
        {"the replay buffer switched on",
         [](RecordingApp& r) { return start_buffer_from_settings(r.handle()); }, std::nullopt},
        {"the replay buffer switched off",
         [](RecordingApp& r) {
             stop_buffer_and_report(r.handle());
             return Status{};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.save(quiet_settings());
        start = start_slowly();
        ASSERT_TRUE(rec.app.screens.first_grab_held()) << "the start did not wait for its frame";
        EXPECT_EQ(rec.app.tray.tooltip, "Zorvo \u2014 starting a recording");
        EXPECT_FALSE(rec.app.state.recording_active());

        Status answer = c.act(rec);
        EXPECT_FALSE(rec.app.screens.first_grab_let_go())
            << "answered only once the recording's first frame had come";
        if (c.refused) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(fmt_error(answer.error()), *c.refused);
        } else {
            EXPECT_TRUE(answer.ok()) << fmt_error(answer.error());
        }

        Status started = let_the_start_end();
        ASSERT_TRUE(started.ok()) << fmt_error(started.error());
        EXPECT_TRUE(rec.app.state.recording_active());
        EXPECT_EQ(rec.app.tray.tooltip, "Zorvo \u2014 recording");
        auto session = running_session();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(finish_recording(rec.handle()).ok());
        EXPECT_TRUE(fs::exists(session->output_path));
        stop_buffer_and_report(rec.handle());
    }
}

// A stop pressed while the recording starts ends that recording once it runs, and waits for it
// without holding anything else up; nothing of the recording is lost.
TEST_F(SlowStart, AStopPressedMeanwhileEndsTheRecordingOnceItRuns) {
    LogToFile log;
    start = start_slowly();
    ASSERT_TRUE(rec.app.screens.first_grab_held()) << "the start did not wait for its frame";
    other = std::async(std::launch::async, [this] { return finish_recording(rec.handle()); });
    wait_pumping([&] {
        return log.has("[recording] a stop came while the recording starts") || returned(other);
    });
    EXPECT_FALSE(returned(other)) << "the stop did not wait for the start";

    // While the stop waits, the record key and the buffer are answered at once.
    Status again = begin_recording(rec.handle(), std::nullopt);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(fmt_error(again.error()), kStartingRefusal);
    EXPECT_TRUE(start_buffer_from_settings(rec.handle()).ok());
    EXPECT_FALSE(rec.app.screens.first_grab_let_go())
        << "answered only once the recording's first frame had come";

    Status started = let_the_start_end();
    ASSERT_TRUE(started.ok()) << fmt_error(started.error());
    ASSERT_TRUE(wait_pumping([&] { return returned(other); }));
    Status stopped = other.get();
    ASSERT_TRUE(stopped.ok()) << fmt_error(stopped.error());
    EXPECT_FALSE(rec.app.state.recording_active());
    EXPECT_EQ(rec.app.tray.tooltip, "Zorvo \u2014 buffering");
    std::vector<std::string> saved;
    for (const auto& e : rec.app.events.events()) {
        if (e.name == "local-saved") saved.push_back(e.payload);
    }
    EXPECT_EQ(saved.size(), 1u);
}

// Two starts at once never make two recordings: the one that came second is refused at once,
// while the first waits for its frame.
TEST_F(SlowStart, TwoStartsAtOnceMakeOneRecording) {
    rec.app.screens.hold_next_first_grab(kLateFirstFrame);
    start = std::async(std::launch::async,
                       [this] { return begin_recording(rec.handle(), std::nullopt); });
    other = std::async(std::launch::async,
                       [this] { return begin_recording(rec.handle(), std::nullopt); });
    wait_pumping([&] { return returned(start) || returned(other); });
    EXPECT_FALSE(rec.app.screens.first_grab_let_go())
        << "answered only once the recording's first frame had come";
    // Whichever claimed the slot first is the one that waits.
    if (returned(other) == false) std::swap(start, other);
    ASSERT_TRUE(returned(other));
    Status refused = other.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(fmt_error(refused.error()), kStartingRefusal);

    Status started = let_the_start_end();
    ASSERT_TRUE(started.ok()) << fmt_error(started.error());
    EXPECT_EQ(rec.app.screens.grabbers_opened.load(), 1);
    EXPECT_EQ(rec.encoders.created.size(), 1u);
    ASSERT_TRUE(finish_recording(rec.handle()).ok());
}

}  // namespace
}  // namespace zorvo
