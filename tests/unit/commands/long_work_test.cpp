// The pages' presses, stops and reads are answered while long work (clip saves, exports, calls to
// the service) fills more threads than the runtime has workers, as on a small, busy computer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "commands/all_commands.h"
#include "commands/dispatcher.h"
#include "core/task_runtime.h"
#include "recording/segment_store.h"
#include "recording/tray_actions.h"
#include "support/case_names.h"
#include "unit/recording/recording_fakes.h"
#include "unit/upload/upload_harness.h"
#include "upload/api_session.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeApp;
using testing::FakeHttpFactory;
using testing::FakeService;
using testing::FileWritingEncoderFactory;
using testing::ScriptedFfmpeg;

// Only a run that would hang ends by this; every wait is for a condition.
constexpr auto kHangGuard = 60s;

// Long work that does not end until the test lets it: ffmpeg runs and calls to the service wait
// at a gate, counted as they arrive.
class Gate {
  public:
    // Counts the caller and wakes wait_for_waiting before it blocks; the count drops only once
    // open() lets it through, so waiting() is how many are held now. A caller arriving after
    // open() passes straight through.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    // The gate never closes again: every held caller and every later one passes.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The count is compared with >=, so callers that arrived before this wait began still count;
    // false means kHangGuard ran out first.
    bool wait_for_waiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return waiting_ >= count; });
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// The answers the pages got, by command name.
class Answers {
  public:
    // The callback keeps `this`, so Answers must outlive every dispatched command; BusyProgram's
    // destructor shuts the runtime down before its members are destroyed.
    std::function<void(CommandAnswer)> to(std::string name) {
        return [this, name](CommandAnswer answer) {
            std::lock_guard lock(mutex_);
            got_.emplace_back(name, std::move(answer));
            changed_.notify_all();
        };
    }
    // Waits until `name` has been answered `count` times, pumping the main thread meanwhile.
    bool wait_for(const std::string& name, size_t count, testing::FakeMainThread& main) {
        // Pumps before each check, since answers given through the main thread only arrive when it
        // runs. It then sleeps up to 5 ms or until a new answer, so an answer that came between
        // the pump and the lock costs at most 5 ms.
        auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            main.pump();
            std::unique_lock lock(mutex_);
            if (answered_locked(name) >= count) return true;
            changed_.wait_for(lock, 5ms);
        }
        return false;
    }
    // Copies in arrival order: index 0 is the first answer that name got.
    std::vector<CommandAnswer> of(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<CommandAnswer> found;
        for (const auto& [n, a] : got_) {
            if (n == name) found.push_back(a);
        }
        return found;
    }

  private:
    // The caller must hold mutex_.
    size_t answered_locked(const std::string& name) {
        size_t n = 0;
        for (const auto& [got_name, answer] : got_) n += got_name == name;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, CommandAnswer>> got_;
};

// A program on the runtime a two-core computer gets: four workers.
struct BusyProgram {
    // Four workers, while the first test holds 6 saves, 6 usage reads and 3 gallery listings at
    // once: fifteen pieces of long work, more than the workers could hold if each kept one.
    ThreadPoolRuntime runtime{4};
    FakeApp app{&runtime};
    ScriptedFfmpeg ffmpeg;
    FileWritingEncoderFactory encoders;
    CaptureServices capture{app.screens, encoders, app.audio};
    AppHandle handle = app.handle_with(capture, &runtime);
    FakeService service;
    FakeHttpFactory http{service};
    MemorySecretStore secrets;
    KeyProtector keys{secrets};
    TavixContext tavix{testing::kBaseUrl, http, keys, {}};
    CommandTable table = build_command_table();
    Answers answers;
    Gate ffmpeg_gate;
    Gate service_gate;

    // Connects the fakes to the handle, skips the wait after hiding, gives one screen, and saves
    // settings with both listed options off. It installs a session with key "k" so calls to the
    // service reach FakeService.
    BusyProgram() {
        handle.tavix = &tavix;
        app.processes.delegate = &ffmpeg;
        app.capture.hide_settle = 0ms;
        app.screens.monitor_list = {{"one", 0, 0, 65, 49, true}};
        Settings settings;
        settings.record_system_audio = false;
        settings.discord_rpc_enabled = false;
        (void)save_settings(handle, settings);
        install_api_session_if_none(handle, "k");
    }
    // Opens both gates before shutdown, so no worker stays blocked at a gate and shutdown can
    // return.
    ~BusyProgram() {
        ffmpeg_gate.open();
        service_gate.open();
        runtime.shutdown();
    }
    // The assert only checks that dispatch took the command; its answer arrives later through
    // Answers. On failure it returns from call alone, not from the test.
    void call(const std::string& name, Json args = Json::object()) {
        ASSERT_TRUE(
            dispatch_command(handle, table, {name, std::move(args), "main", answers.to(name)}));
    }
    // A running buffer with listed segments of 5 s each, without its thread.
    void fake_buffer(int count) {
        // No buffer thread runs; the flags and listed segments make the buffer look running. Each
        // segment is a 4096-byte file listed as 5.0 s, so fake_buffer(8) lists 40 s.
        BufferEngine& engine = app.state.buffer;
        fs::path folder = app.temp.path() / "data" / "buffer";
        fs::create_directories(folder);
        engine.running->store(true);
        engine.clip_length->store(30);
        engine.segment_length.store(5000ms);
        for (int i = 0; i < count; ++i) {
            fs::path seg = folder / ("seg-" + std::to_string(i) + ".mp4");
            testing::write_bytes(seg, 4096);
            list_segment(engine, seg, 5.0);
        }
    }
};

// The recording starts before the gates go up, so its own start is not held; it must be running
// for stop_recording below to have work to finish.
TEST(LongWork, PressesStopsAndReadsAreAnsweredWhileLongWorkFillsEveryThread) {
    BusyProgram program;
    program.call("start_recording");
    ASSERT_TRUE(program.answers.wait_for("start_recording", 1, program.app.main_thread));
    ASSERT_TRUE(program.answers.of("start_recording")[0].ok)
        << program.answers.of("start_recording")[0].json;
    program.fake_buffer(8);

    // From here every ffmpeg run and every call to the service waits until released.
    program.ffmpeg.during_run = [&](const std::vector<std::string>&) {
        program.ffmpeg_gate.pass();
    };
    program.service.handler = [&](const testing::SentRequest&) -> Result<HttpResponse> {
        program.service_gate.pass();
        return testing::answer(200, "{}");
    };
    // All fifteen are dispatched without waiting for any answer.
    for (int i = 0; i < 6; ++i) program.call("save_clip");
    for (int i = 0; i < 6; ++i) program.call("get_usage_history");
    for (int i = 0; i < 3; ++i) program.call("list_gallery", {{"force", true}});
    // Only one ffmpeg run is awaited, since the saves need not reach ffmpeg all at once.
    ASSERT_TRUE(program.ffmpeg_gate.wait_for_waiting(1));
    // Nine callers at the service gate, as many as the six usage reads and three gallery listings.
    ASSERT_TRUE(program.service_gate.wait_for_waiting(9));

    // A screenshot (F7), the settings page's read and a recording's stop, as at rest.
    program.call("take_screenshot", {{"mode", "fullscreen"}});
    program.call("get_settings");
    program.call("stop_recording");
    ASSERT_TRUE(program.answers.wait_for("take_screenshot", 1, program.app.main_thread));
    ASSERT_TRUE(program.answers.wait_for("get_settings", 1, program.app.main_thread));
    EXPECT_TRUE(program.answers.of("take_screenshot")[0].ok)
        << program.answers.of("take_screenshot")[0].json;
    EXPECT_TRUE(program.answers.of("get_settings")[0].ok);
    // The stop took effect: the recording's finishing is at its ffmpeg run.
    EXPECT_TRUE(program.ffmpeg_gate.wait_for_waiting(2));
    // Exactly nine: the screenshot and the settings read added no call to the service, and none of
    // the held ones got through.
    EXPECT_EQ(program.service_gate.waiting(), 9) << "the calls were still held";

    // Releasing the work lets stop_recording and the six usage reads answer; the saves' answers
    // are not awaited.
    program.ffmpeg_gate.open();
    program.service_gate.open();
    EXPECT_TRUE(program.answers.wait_for("stop_recording", 1, program.app.main_thread));
    EXPECT_TRUE(program.answers.wait_for("get_usage_history", 6, program.app.main_thread));
}

// Each road to long work, on its own: six of it at once leave the workers free.
struct LongRoad {
    // Passed to case_name to build the test's name.
    const char* name;
    // Starts one piece of the long work.
    std::function<void(BusyProgram&, const std::string& file)> start;
    // Which gate the work waits at.
    bool at_ffmpeg;
};

class EveryLongRoad : public ::testing::TestWithParam<LongRoad> {};

// Six pieces of one kind of long work at once, more than the four workers; once one is held at its
// gate, the screenshot and the settings read must still be answered.
TEST_P(EveryLongRoad, LeavesTheWorkersFreeForAScreenshotAndTheSettings) {
    BusyProgram program;
    program.fake_buffer(8);
    const fs::path video = program.app.temp.path() / "Videos" / "Zorvo" / "clip.mp4";
    fs::create_directories(video.parent_path());
    testing::write_bytes(video, 4096);
    program.ffmpeg.during_run = [&](const std::vector<std::string>&) {
        program.ffmpeg_gate.pass();
    };
    program.service.handler = [&](const testing::SentRequest&) -> Result<HttpResponse> {
        program.service_gate.pass();
        return testing::answer(200, "{}");
    };
    const LongRoad& road = GetParam();
    for (int i = 0; i < 6; ++i) road.start(program, video.string());
    // Each case names its gate, since only work that reaches that gate is held.
    Gate& gate = road.at_ffmpeg ? program.ffmpeg_gate : program.service_gate;
    ASSERT_TRUE(gate.wait_for_waiting(1));

    program.call("take_screenshot", {{"mode", "fullscreen"}});
    program.call("get_settings");
    EXPECT_TRUE(program.answers.wait_for("take_screenshot", 1, program.app.main_thread));
    EXPECT_TRUE(program.answers.wait_for("get_settings", 1, program.app.main_thread));
    // At least one piece still held proves both answers came while the long work was blocked.
    EXPECT_GE(gate.waiting(), 1) << "the long work was still held";
}

// Lets the case lambdas dispatch through BusyProgram::call, which records each answer under the
// command's name.
void command(BusyProgram& program, const char* name, Json args) {
    program.call(name, std::move(args));
}

// Each case starts one piece of long work; only the cases that need a file use the path, which is
// a 4096-byte clip.mp4 made by the test.
INSTANTIATE_TEST_SUITE_P(
    Roads, EveryLongRoad,
    ::testing::Values(
        LongRoad{"save_clip_command",
                 [](BusyProgram& p, const std::string&) { command(p, "save_clip", {}); }, true},
        LongRoad{"save_clip_from_the_tray",
                 [](BusyProgram& p, const std::string&) { run_tray_action(p.handle, "save_clip"); },
                 true},
        LongRoad{"export_clip",
                 [](BusyProgram& p, const std::string& file) {
                     command(
                         p, "export_clip",
                         {{"path", file}, {"spec", {{"start", 0}, {"end", 1}}}, {"upload", false}});
                 },
                 true},
        LongRoad{"local_thumbnail",
                 [](BusyProgram& p, const std::string& file) {
                     command(p, "local_thumbnail", {{"path", file}});
                 },
                 true},
        LongRoad{"prepare_preview",
                 [](BusyProgram& p, const std::string& file) {
                     command(p, "prepare_preview", {{"path", file}});
                 },
                 true},
        LongRoad{"get_auth_status",
                 [](BusyProgram& p, const std::string&) { command(p, "get_auth_status", {}); },
                 false},
        LongRoad{"list_gallery",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "list_gallery", {{"force", true}});
                 },
                 false},
        LongRoad{"get_post",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "get_post", {{"code", "abc"}});
                 },
                 false},
        LongRoad{"edit_upload",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "edit_upload", {{"code", "abc"}, {"title", "t"}});
                 },
                 false},
        LongRoad{"delete_post",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "delete_post", {{"code", "abc"}});
                 },
                 false},
        LongRoad{"delete_upload",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "delete_upload", {{"filename", "a.png"}});
                 },
                 false},
        LongRoad{"set_theme",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "set_theme", {{"theme", "t2"}});
                 },
                 false},
        LongRoad{"save_key",
                 [](BusyProgram& p, const std::string&) {
                     command(p, "save_key", {{"key", std::string(32, 'a')}});
                 },
                 false}),
    [](const ::testing::TestParamInfo<LongRoad>& info) {
        return testing::case_name(info.param.name);
    });

}  // namespace
}  // namespace zorvo
