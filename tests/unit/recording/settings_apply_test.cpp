/*
 * Tests that applying a new settings record reaches each part it governs: the saved file, the
 * software-encoder switch, autostart, hotkeys, the buffer's clip length and state, the tray
 * tooltip and the announced events. The fixture holds a RecordingApp and stops its buffer engine
 * on teardown. Other tests call commands from the built command table to check that set_settings
 * refuses a bad record without touching the file, and that take_settings_notice reports a troubled
 * settings file once, then answers null. The last tests check the tray's failure texts and which
 * queue its save and stop are sent to.
 */
#include "recording/settings_apply.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_handle.h"
#include "app/hotkeys.h"
#include "app/settings_file.h"
#include "app/settings_json.h"
#include "commands/all_commands.h"
#include "commands/dispatcher.h"
#include "core/atomic_file.h"
#include "media/encoder_choice.h"
#include "recording/replay_buffer.h"
#include "recording/tray_actions.h"
#include "recording_fakes.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;

class SettingsApply : public ::testing::Test {
  protected:
    // Stops the buffer, then polls live_threads every 10 ms up to 500 times (about 5 s), so a test
    // that started the buffer does not end with its threads still counted.
    ~SettingsApply() override {
        stop_buffer_engine(rec.app.state.buffer);
        for (int i = 0; i < 500 && rec.app.state.buffer.live_threads->load() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Defaults with Discord presence and system-audio recording switched off; each test edits a
    // copy.
    Settings base() {
        Settings s;
        s.discord_rpc_enabled = false;
        s.record_system_audio = false;
        return s;
    }
    std::vector<std::string> names() { return rec.app.events.names(); }
    RecordingApp rec;
};

TEST_F(SettingsApply, AppliesEveryStepAndAnnouncesTheChange) {
    Settings s = base();
    s.codec = "software";
    s.autostart = true;
    s.hotkeys.screenshot = "Control+Shift+S";
    s.clip_length_sec = 3;
    ASSERT_TRUE(apply_new_settings(rec.handle(), s).ok());
    EXPECT_EQ(load_settings(rec.handle()), s);
    EXPECT_TRUE(force_software_encoder());
    EXPECT_EQ(rec.app.autostart.enabled, true);
    EXPECT_EQ(rec.app.hotkeys.action_for("shift+control+KeyS"), "screenshot");
    // The buffer keeps its state; its clip length never goes below 5.
    EXPECT_EQ(rec.app.state.buffer.clip_length->load(), 5u);
    EXPECT_EQ(names(), (std::vector<std::string>{"settings-changed"}));

    // Only the exact lower-case "software" forces the software encoder: "Software" switches it
    // back off.
    s.codec = "Software";
    ASSERT_TRUE(apply_new_settings(rec.handle(), s).ok());
    EXPECT_FALSE(force_software_encoder());
}

TEST_F(SettingsApply, StartsAndStopsTheBufferFromItsActualState) {
    // With the tray marked as created, the tooltip follows the buffer: "Zorvo — buffering" while
    // it runs, "Zorvo" once it stops.
    rec.app.tray.created = true;
    Settings s = base();
    s.buffer_enabled = true;
    ASSERT_TRUE(apply_new_settings(rec.handle(), s).ok());
    EXPECT_TRUE(rec.app.state.buffer_running());
    auto events = rec.app.events.events();
    // buffer-state comes first and settings-changed last, so the change is announced after the
    // buffer has reached its new state.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].name, "buffer-state");
    EXPECT_EQ(events[0].payload, R"({"state":"buffering"})");
    EXPECT_EQ(events.back().name, "settings-changed");
    EXPECT_EQ(rec.app.tray.tooltip, "Zorvo — buffering");

    s.buffer_enabled = false;
    ASSERT_TRUE(apply_new_settings(rec.handle(), s).ok());
    EXPECT_FALSE(rec.app.state.buffer_running());
    EXPECT_EQ(rec.app.tray.tooltip, "Zorvo");
}

TEST_F(SettingsApply, AFailedBufferStartStillAppliesTheLaterStepsThenReportsIt) {
    // The local data folder is a file: the buffer folder cannot be made.
    testing::write_bytes(rec.app.temp.path() / "not-a-folder", 1);
    rec.app.folders.local_folder = rec.app.temp.path() / "not-a-folder";
    Settings s = base();
    s.buffer_enabled = true;
    s.autostart = true;
    Status applied = apply_new_settings(rec.handle(), s);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().kind(), AppError::Kind::Io);
    EXPECT_FALSE(rec.app.state.buffer_running());
    // The record is saved with the buffer on even though its start failed, and autostart, a later
    // step, is still applied; only settings-changed is announced, with no buffer-state.
    EXPECT_TRUE(load_settings(rec.handle()).buffer_enabled);
    EXPECT_EQ(rec.app.autostart.enabled, true);
    EXPECT_EQ(names(), (std::vector<std::string>{"settings-changed"}));
}

TEST_F(SettingsApply, SetSettingsRefusesABadRecordAndLeavesTheFileAlone) {
    Settings before = load_settings(rec.handle());
    CommandTable table = build_command_table();
    Json args = Json::object();
    // A settings object holding only clipLengthSec is refused as a whole: the error mentions
    // "settings", the loaded record stays as before and no event fires.
    args["settings"] = Json::object({{"clipLengthSec", 10}});
    const CommandBody* body = table.find("set_settings");
    ASSERT_NE(body, nullptr);
    auto answer = (*body)(rec.handle(), CommandArgs("set_settings", args));
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(fmt_error(answer.error()).find("settings"), std::string::npos);
    EXPECT_EQ(load_settings(rec.handle()), before);
    EXPECT_TRUE(names().empty());
}

TEST(SettingsNotice, NamesTheKeptCopyOfAnUnreadableFileOnce) {
    const CommandTable table = build_command_table();
    const CommandBody* notice = table.find("take_settings_notice");
    ASSERT_NE(notice, nullptr);
    struct Case {
        std::optional<std::string> file;
        bool unreadable;
    };
    // The first two texts cannot be read as settings and must be kept as a .bad copy; no file, an
    // empty file, whitespace only and the defaults' own text keep nothing.
    const Case cases[] = {
        {R"({"fps": 60, "hotkeys": {"screenshot": "F1"})", true},  // cut short
        {R"({"fps":"60"})", true},
        {std::nullopt, false},
        {"", false},
        {" \n", false},
        {settings_to_pretty_text(Settings{}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("<no file>"));
        testing::FakeApp app;
        auto path = settings_path(app.handle());
        ASSERT_TRUE(path.ok());
        // Written in binary so that read_file later returns exactly these bytes.
        if (c.file) std::ofstream(*path, std::ios::binary) << *c.file;
        fs::path kept = *path;
        kept += ".bad";
        // What the pages read first: the defaults, the user's file untouched.
        EXPECT_EQ(load_settings(app.handle()), Settings{});
        auto take = [&] {
            auto answer =
                (*notice)(app.handle(), CommandArgs("take_settings_notice", Json::object()));
            EXPECT_TRUE(answer.ok());
            return answer.ok() ? dump_compact(*answer) : std::string();
        };
        // For an unreadable file the first take names the .bad copy, and copy and original hold
        // the same text; the take after it answers null, so the notice is given once.
        if (c.unreadable) {
            EXPECT_EQ(take(), dump_compact(Json{{"keptAs", kept.string()}}));
            EXPECT_EQ(*read_file(kept), *c.file);
            EXPECT_EQ(*read_file(*path), *c.file);
        } else {
            EXPECT_FALSE(fs::exists(kept));
        }
        EXPECT_EQ(take(), "null");
    }
}

TEST(SettingsNotice, SaysWhatStaysInTheSettingsPlaceWhenNothingWasKept) {
    const CommandTable table = build_command_table();
    const CommandBody* notice = table.find("take_settings_notice");
    ASSERT_NE(notice, nullptr);
    testing::FakeApp app;
    auto path = settings_path(app.handle());
    ASSERT_TRUE(path.ok());
    // A folder stands where the settings file belongs; the notice says it is left as it is and
    // why, and the folder keeps its contents.
    fs::create_directories(*path / "inside");
    auto take = [&] {
        auto answer = (*notice)(app.handle(), CommandArgs("take_settings_notice", Json::object()));
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? dump_compact(*answer) : std::string();
    };
    EXPECT_EQ(take(),
              dump_compact(Json{{"leftAsIs", path->string()}, {"why", "is a folder, not a file"}}));
    EXPECT_EQ(take(), "null");
    EXPECT_TRUE(fs::is_directory(*path / "inside"));
}

TEST_F(SettingsApply, TrayActionsReportFailuresWithTheCaptureFunctionsTexts) {
    run_tray_action(rec.handle(), "save_clip");
    run_tray_action(rec.handle(), "stop");
    auto events = rec.app.events.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "capture-error");
    EXPECT_NE(events[0].payload.find("Enable Save clip buffer in settings first"),
              std::string::npos);
    EXPECT_EQ(events[1].name, "upload-failed");
    EXPECT_NE(events[1].payload.find("not recording"), std::string::npos);
    // The text before a payload's first comma, compared as an id, must differ between the two
    // failures.
    auto id = [](const std::string& p) { return p.substr(0, p.find(',')); };
    EXPECT_NE(id(events[0].payload), id(events[1].payload));
}

// Runs everything at once and notes where each piece of work was sent.
class NotingRuntime final : public TaskRuntime {
  public:
    // Notes "worker" and runs fn on the calling thread, so the test reads where work went with no
    // threads to wait for.
    void spawn(std::function<void()> fn) override {
        sent.push_back("worker");
        fn();
    }
    // Notes "long" for the queue meant for jobs that block, then runs fn at once.
    void spawn_blocking_raw(std::function<void()> fn) override {
        sent.push_back("long");
        fn();
    }
    // Ignores the delay and runs fn immediately.
    void after(std::chrono::milliseconds, std::function<void()> fn) override { fn(); }
    std::vector<std::string> sent;
};

TEST_F(SettingsApply, TheTraysSaveAndStopWaitForFfmpegAsLongJobsNeverOnAWorker) {
    for (const char* action : {"save_clip", "stop"}) {
        NotingRuntime runtime;
        // A handle bound to this runtime, so each piece of work the tray action sends is noted in
        // sent.
        AppHandle h = rec.app.handle_with(rec.capture, &runtime);
        run_tray_action(h, action);
        // Each action sends exactly one piece of work, to the long-job queue, and none to a
        // worker.
        EXPECT_EQ(runtime.sent, std::vector<std::string>{"long"}) << action;
    }
    // Both still say what became of them.
    auto events = rec.app.events.events();
    // Both failures still produce their events although their work ran inside the noting runtime.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "capture-error");
    EXPECT_EQ(events[1].name, "upload-failed");
}

}  // namespace
}  // namespace zorvo
