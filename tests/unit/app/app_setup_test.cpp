/*
 * Tests of start-up, media-folder cleaning and window handling. Each test drives a FakeApp and
 * then inspects what its fakes recorded: tray, hotkeys, hooks, autostart, windows and events. A
 * test arranges the fake first, sometimes storing settings with save_settings for app_setup to
 * read, then calls app_setup or a handler, then checks the records. clean_media_folder can take a
 * replacement for readdir, so a test can inject listing errors. Window changes asked for by
 * on_main_window_event are checked only after app.main_thread.pump() has run the queued work.
 */
#include "app/app_setup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "app/app_folders.h"
#include "app/capture_naming.h"
#include "app/settings_file.h"
#include "support/fake_app.h"
#include "support/folder_listing.h"

namespace zorvo {
namespace {

using testing::FakeApp;
using testing::names_in;
namespace fs = std::filesystem;

// A fresh FakeApp has no saved settings, so this shows the default path: the buffer stays off and
// start_presence is the last hook.
TEST(AppSetup, FirstStartGivesIdleTrayFiveHotkeysAndNoBuffer) {
    FakeApp app;
    ASSERT_TRUE(app_setup(app.handle()));
    EXPECT_TRUE(app.tray.created);
    EXPECT_EQ(app.tray.tooltip, "Zorvo");
    EXPECT_EQ(app.tray.menu.front().id, "record");
    EXPECT_EQ(app.hotkeys.entries().size(), 5u);
    // The exact list pins the order: session restore, then recovery of earlier captures, then the
    // codec choice, then presence.
    EXPECT_EQ(app.hooks.calls,
              (std::vector<std::string>{"restore_api_session", "recover_unfinished_captures",
                                        "codec auto", "start_presence"}));
    // The expected value is optional<bool>(false), not nullopt, so start-up writes the autostart
    // state even when it is off.
    EXPECT_EQ(app.autostart.enabled, std::optional<bool>(false));
    EXPECT_FALSE(app.state.buffer_running());
    // With no buffer running, no buffer-state event reaches the pages.
    EXPECT_TRUE(app.events.events().empty());
}

// The recovery of what an earlier run left looks only at names made before it: every capture
// this run names afterwards, even with the clock set back, comes later.
TEST(AppSetup, RecoveryLooksOnlyAtNamesMadeBeforeStartUp) {
    FakeApp app;
    ASSERT_TRUE(app_setup(app.handle()));
    ASSERT_TRUE(app.hooks.recovery_named_before.has_value());
    // The clock counts 100 ns units, so 10,000,000 units sets it back one second. The next name
    // must still sort after the recovery cut-off.
    app.clock.filetime -= 10'000'000;
    auto first = new_capture_path(app.handle(), "mp4", true);
    ASSERT_TRUE(first.ok());
    EXPECT_GT(first->filename().string(),
              "zorvo-" + unix_nanos_text(*app.hooks.recovery_named_before) + ".mp4");
}

TEST(AppSetup, BufferEnabledStartsItAndBroadcastsWhileHudStaysHiddenBehindMain) {
    FakeApp app;
    Settings settings;
    settings.buffer_enabled = true;
    // With presence off, start_presence drops out of the expected hook list and start_buffer is
    // last.
    settings.discord_rpc_enabled = false;
    settings.autostart = true;
    ASSERT_TRUE(save_settings(app.handle(), settings));
    // Main is visible at start-up, so the HUD is only hidden (the single "hide" call) and not
    // shown.
    app.window(kMainWindow).visible = true;
    ASSERT_TRUE(app_setup(app.handle()));
    EXPECT_EQ(app.hooks.calls,
              (std::vector<std::string>{"restore_api_session", "recover_unfinished_captures",
                                        "codec auto", "start_buffer buffer"}));
    EXPECT_EQ(app.autostart.enabled, std::optional<bool>(true));
    auto events = app.events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "buffer-state");
    EXPECT_EQ(events[0].payload, "{\"state\":\"buffering\"}");
    // While the buffer runs, the tray's first item becomes save_clip instead of record.
    EXPECT_EQ(app.tray.menu.front().id, "save_clip");
    EXPECT_EQ(app.window(kHudWindow).calls, std::vector<std::string>{"hide"});
}

// A buffer that fails to start sends no buffer-state event and leaves the tray on record, yet
// app_setup still succeeds.
TEST(AppSetup, FailedBufferStartIsQuietForThePagesAndStartUpGoesOn) {
    FakeApp app;
    Settings settings;
    settings.buffer_enabled = true;
    ASSERT_TRUE(save_settings(app.handle(), settings));
    app.hooks.buffer_result = AppError::message("no encoder");
    ASSERT_TRUE(app_setup(app.handle()));
    EXPECT_TRUE(app.events.events().empty());
    EXPECT_EQ(app.tray.menu.front().id, "record");
}

TEST(AppSetup, FailedBufferStartIsLoggedWhateverItsCause) {
    struct Case {
        const char* name;
        bool folder_resolvable;
        const char* logged;
    };
    // The second case checks only the log prefix, so any cause text after it passes.
    for (const Case& c : {Case{"the start fails", true, "[buffer] start failed: no encoder"},
                          Case{"no local data folder", false, "[buffer] start failed: "}}) {
        FakeApp app;
        Settings settings;
        settings.buffer_enabled = true;
        ASSERT_TRUE(save_settings(app.handle(), settings));
        app.hooks.buffer_result = AppError::message("no encoder");
        // Resetting local_folder leaves the data folder unresolvable, a different route to the
        // same failure.
        if (!c.folder_resolvable) app.folders.local_folder.reset();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(app_setup(app.handle())) << c.name;
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
        EXPECT_TRUE(app.events.events().empty()) << c.name;
    }
}

// A tray failure is returned as app_setup's error with its own text. Because the hotkey list stays
// empty, tray creation must come before hotkey registration.
TEST(AppSetup, TrayFailureFailsStartUp) {
    FakeApp app;
    app.tray.create_result = AppError::message("no tray");
    auto status = app_setup(app.handle());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "no tray");
    EXPECT_TRUE(app.hotkeys.entries().empty());
}

// The injected Io error matches the text of an OS error. Start-up still registers all five
// hotkeys.
TEST(AppSetup, AutostartFailureDoesNotStopStartUp) {
    FakeApp app;
    app.autostart.result = AppError::io("read-only file system (os error 30)");
    EXPECT_TRUE(app_setup(app.handle()));
    EXPECT_EQ(app.hotkeys.entries().size(), 5u);
}

// These files are removed: zorvo-1.txt, zorvo-.txt with an empty middle, and a name whose middle
// is raw bytes. These stay: the uppercase extension, the capital Z, notes.txt, the .mp4 and the
// folder named zorvo-4.txt.
TEST(CleanMediaFolder, DeletesOnlyExactZorvoTextFiles) {
    FakeApp app;
    auto media = videos_folder(app.handle());
    ASSERT_TRUE(media);
    for (const char* name : {"zorvo-1.txt", "zorvo-.txt", "zorvo-2.TXT", "Zorvo-3.txt", "notes.txt",
                             "zorvo-\xff\xfe.txt", "zorvo-5.mp4"}) {
        std::ofstream(*media / name) << "x";
    }
    fs::create_directory(*media / "zorvo-4.txt");
    clean_media_folder(app.handle());
    EXPECT_EQ(names_in(*media), (std::vector<std::string>{"Zorvo-3.txt", "notes.txt", "zorvo-2.TXT",
                                                          "zorvo-4.txt", "zorvo-5.mp4"}));
}

TEST(CleanMediaFolder, GoesOnPastAnEntryThatCannotBeRead) {
    FakeApp app;
    auto media = videos_folder(app.handle());
    ASSERT_TRUE(media);
    for (const char* name :
         {"zorvo-1.txt", "zorvo-2.txt", "zorvo-3.txt", "zorvo-4.txt", "notes.txt"}) {
        std::ofstream(*media / name) << "x";
    }
    // The first leftover the listing meets cannot be read: the system moves past it and reports
    // an error, as readdir does for an entry it cannot hand over.
    std::string unreadable;
    // The replacement reader passes through real readdir results but swallows the first zorvo-
    // entry with errno EIO. That file is never seen and survives, while cleaning goes on and
    // removes the other three.
    clean_media_folder(app.handle(), [&](DIR* dir) -> dirent* {
        dirent* entry = ::readdir(dir);
        if (entry != nullptr && unreadable.empty() &&
            std::string_view(entry->d_name).starts_with("zorvo-")) {
            unreadable = entry->d_name;
            errno = EIO;
            return nullptr;
        }
        return entry;
    });
    ASSERT_FALSE(unreadable.empty());
    EXPECT_EQ(names_in(*media), (std::vector<std::string>{"notes.txt", unreadable}));

    // An error that does not move the listing on ends it rather than repeating forever.
    int reads = 0;
    // The reader fails on every call without moving on. Counting the calls shows there is no
    // second read.
    clean_media_folder(app.handle(), [&](DIR*) -> dirent* {
        ++reads;
        errno = EIO;
        return nullptr;
    });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(names_in(*media), (std::vector<std::string>{"notes.txt", unreadable}));
}

// The close runs on the main thread, where the hide it asks for takes effect only afterwards.
TEST(MainWindowEvents, CloseHidesAndShowsTheHudAtOnceAndOtherWindowsAreLeftAlone) {
    FakeApp app;
    app.window(kMainWindow).visible = true;
    // The buffer is running, so the HUD should appear once main hides.
    app.state.buffer.running->store(true);
    // CloseRequested on main returns true. Focus events and events for other windows return false.
    EXPECT_TRUE(on_main_window_event(app.handle(), "main", WindowEvent::CloseRequested));
    app.main_thread.pump();
    EXPECT_EQ(app.window(kMainWindow).calls, std::vector<std::string>{"hide"});
    EXPECT_EQ(app.window(kMainWindow).visible.value(), false);
    EXPECT_EQ(app.window(kHudWindow).visible.value(), true);

    app.window(kMainWindow).visible = true;
    // Focus on main returns false, yet after the pump the HUD is hidden again.
    EXPECT_FALSE(on_main_window_event(app.handle(), "main", WindowEvent::FocusGained));
    app.main_thread.pump();
    EXPECT_EQ(app.window(kHudWindow).visible.value(), false);

    // An event named for another window must leave that window's recorded calls unchanged.
    size_t hud_calls = app.window(kHudWindow).calls.size();
    EXPECT_FALSE(on_main_window_event(app.handle(), "hud", WindowEvent::CloseRequested));
    EXPECT_EQ(app.window(kHudWindow).calls.size(), hud_calls);
}

TEST(MainWindowEvents, HidingMainEndsAForgottenShortcutCapture) {
    FakeApp app;
    register_hotkeys(app.handle());
    set_hotkey_capture(app.handle(), true);
    // No pump is needed here: capture has ended as soon as the call returns, and the five hotkeys
    // stay registered.
    on_main_window_event(app.handle(), "main", WindowEvent::CloseRequested);
    EXPECT_FALSE(hotkey_capture_active(app.handle()));
    EXPECT_EQ(app.hotkeys.entries().size(), 5u);
}

TEST(SecondInstance, ShowsAndFocusesMain) {
    FakeApp app;
    on_second_instance(app.handle());
    // The order matters: show first, then focus.
    EXPECT_EQ(app.window(kMainWindow).calls, (std::vector<std::string>{"show", "focus"}));
}

}  // namespace
}  // namespace zorvo
