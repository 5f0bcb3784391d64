/*
 * Tests the tray menu and the recording HUD. Pure functions turn the recording, buffering and
 * pending flags into menu items, tooltip text, HUD placement, HUD visibility and the HUD's event
 * payload. refresh_tray, refresh_hud and on_tray_menu_event apply them to a FakeApp whose tray,
 * windows, event sink, hooks and main-thread queue record what was done.
 */
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include "app/hotkeys.h"
#include "app/settings_file.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::FakeApp;

// A separator becomes "-" so a whole menu, groups included, compares as one vector.
std::vector<std::string> ids(const std::vector<TrayMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.separator ? "-" : item.id);
    return out;
}

struct MenuCase {
    bool recording;
    bool buffering;
    std::vector<std::string> ids;
    const char* tooltip;
};

TEST(TrayMenu, ItemsAndTooltipFollowTheState) {
    const std::vector<MenuCase> cases = {
        {false, false, {"record", "screenshot", "-", "show", "quit"}, "Zorvo"},
        {false,
         true,
         {"save_clip", "record", "screenshot", "-", "show", "quit"},
         "Zorvo \u2014 buffering"},
        {true, false, {"stop", "screenshot", "-", "show", "quit"}, "Zorvo \u2014 recording"},
        {true, true, {"stop", "screenshot", "-", "show", "quit"}, "Zorvo \u2014 recording"},
    };
    for (const auto& c : cases) {
        auto items = tray_menu_items(c.recording, c.buffering, "F8", "F7");
        EXPECT_EQ(ids(items), c.ids) << c.recording << c.buffering;
        EXPECT_EQ(tray_tooltip(c.recording, c.buffering), c.tooltip);
    }
    // A start that waits for its first frame is no recording yet; the tooltip says it is coming.
    EXPECT_EQ(tray_tooltip(false, true, true), "Zorvo \u2014 starting a recording");
    EXPECT_EQ(tray_tooltip(true, false, true), "Zorvo \u2014 recording");
    // A stopped recording still being finished records nothing; one that runs beside it shows.
    EXPECT_EQ(tray_tooltip(false, true, false, true), "Zorvo \u2014 finishing a recording");
    // An active recording outranks both the pending-start and the finishing flag.
    EXPECT_EQ(tray_tooltip(true, false, false, true), "Zorvo \u2014 recording");
    auto items = tray_menu_items(false, true, "F8", "F7");
    // Index 3 is the separator, so the texts skip it.
    EXPECT_EQ(items[0].text, "Save Last Clip");
    EXPECT_EQ(items[1].text, "Record Screen");
    EXPECT_EQ(items[2].text, "Take Screenshot");
    EXPECT_EQ(items[4].text, "Open Zorvo");
    EXPECT_EQ(items[5].text, "Quit");
}

// The hints beside the items are the user's own shortcuts, or none when one is not in force.
TEST(TrayMenu, HintsShowTheRegisteredShortcuts) {
    FakeApp app;
    Settings settings;
    settings.hotkeys.save_clip = "ctrl+shift+c";
    settings.hotkeys.screenshot = "Control+Nothing";
    ASSERT_TRUE(save_settings(app.handle(), settings));
    register_hotkeys(app.handle());
    // Index 0 is save_clip because buffering is passed as true.
    auto menu = build_tray_menu(app.handle(), false, true);
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)[0].accelerator, std::optional<std::string>("Ctrl+Shift+C"));
    EXPECT_EQ((*menu)[2].id, "screenshot");
    // A screenshot shortcut naming no real key is not in force, so it gets no hint, while the
    // lower-case save-clip shortcut is shown as "Ctrl+Shift+C".
    EXPECT_EQ((*menu)[2].accelerator, std::nullopt);
}

TEST(RefreshTray, ReplacesMenuAndTooltipWithoutTakingTheRecordingLock) {
    FakeApp app;
    ASSERT_TRUE(app.tray.create("Zorvo", {}, nullptr));
    app.state.buffer.running->store(true);
    // Whoever holds the slot's lock, the tray must not wait for it.
    app.state.recording.with([&](RecordingSlot& slot) {
        app.state.set_recording_active(slot, true);
        refresh_tray(app.handle());
    });
    EXPECT_EQ(app.tray.tooltip, "Zorvo \u2014 recording");
    EXPECT_EQ(ids(app.tray.menu),
              (std::vector<std::string>{"stop", "screenshot", "-", "show", "quit"}));
}

struct HudCase {
    MonitorRect monitor;
    WindowPosition expected;
};

TEST(HudPosition, CentredNearTheTopOfItsMonitor) {
    const std::vector<HudCase> cases = {
        {{0, 0, 1920, 1080, 1.0}, {850, 24}},
        {{0, 0, 1920, 1080, 1.5}, {795, 36}},
        {{-1921, 0, 1921, 1080, 1.0}, {-1071, 24}},
        {{1920, 200, 2560, 1440, 2.0}, {1920 + 1060, 248}},
        {{0, 0, 100, 100, 1.0}, {-60, 24}},  // narrower than the HUD
        {{0, 0, 1920, 1080, std::nan("")}, {960, 0}},
        {{2147483000, 2147483000, 2000, 100, 1.0}, {2147483647, 2147483024}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hud_position(c.monitor), c.expected) << c.monitor.x << "," << c.monitor.scale;
    }
}

TEST(HudDecision, ShownOnlyWhileSomethingRunsAndMainIsHidden) {
    // The third argument answers whether the main window is visible: no answer at all still shows
    // the HUD, while a failed query hides it.
    std::optional<Result<bool>> missing;
    std::optional<Result<bool>> visible = Result<bool>(true);
    std::optional<Result<bool>> hidden = Result<bool>(false);
    std::optional<Result<bool>> failed = Result<bool>(AppError::message("no answer"));
    EXPECT_FALSE(hud_should_show(false, false, hidden));
    EXPECT_TRUE(hud_should_show(true, false, hidden));
    EXPECT_TRUE(hud_should_show(false, true, hidden));
    EXPECT_FALSE(hud_should_show(true, true, visible));
    EXPECT_TRUE(hud_should_show(true, false, missing));
    EXPECT_FALSE(hud_should_show(true, false, failed));
}

TEST(RefreshHud, PlacesShowsAndTellsTheHudItsMode) {
    FakeApp app;
    app.state.buffer.running->store(true);
    app.state.buffer.started_unix_ms.store(1'700'000'000'000);
    refresh_hud(app.handle());
    auto& hud = app.window(kHudWindow);
    // The HUD is moved before it is shown; 850,24 matches the 1920 by 1080 case at scale 1.
    EXPECT_EQ(hud.calls, (std::vector<std::string>{"move 850,24", "show"}));
    auto events = app.events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              (testing::SentEvent{"hud", "hud-mode",
                                  R"({"mode":"buffering","startedAtMs":1700000000000})"}));

    app.window(kMainWindow).visible = true;
    refresh_hud(app.handle());
    EXPECT_EQ(hud.calls.back(), "hide");
}

// The HUD counts each session's own time from the start it is sent; a recording that begins
// while the buffer runs is a session of its own.
TEST(RefreshHud, SendsTheStartOfTheRunningSession) {
    FakeApp app;
    app.state.buffer.running->store(true);
    app.state.buffer.started_unix_ms.store(1'700'000'000'000);
    app.state.recording_started_unix_ms.store(1'700'000'249'000);
    app.state.recording.with(
        [&](RecordingSlot& slot) { app.state.set_recording_active(slot, true); });
    refresh_hud(app.handle());
    auto events = app.events.events();
    ASSERT_EQ(events.size(), 1u);
    // With both running, the payload says recording and carries the recording's own start, not the
    // buffer's.
    EXPECT_EQ(events[0].payload, R"({"mode":"recording","startedAtMs":1700000249000})");

    struct PayloadCase {
        bool recording;
        int64_t started;
        const char* payload;
    };
    const std::vector<PayloadCase> cases = {
        {false, 1'700'000'000'000, R"({"mode":"buffering","startedAtMs":1700000000000})"},
        {true, 0, R"({"mode":"recording"})"},  // no known start: the HUD counts from the mode
    };
    for (const auto& c : cases) EXPECT_EQ(hud_mode_payload(c.recording, c.started), c.payload);
}

TEST(RefreshHud, ShowingTheMainWindowFromTheTrayHidesTheHud) {
    FakeApp app;
    app.state.buffer.running->store(true);
    refresh_hud(app.handle());
    // Window changes reach the windows only when the main-thread queue is pumped.
    app.main_thread.pump();
    ASSERT_EQ(app.window(kHudWindow).visible.value(), true);
    on_tray_menu_event(app.handle(), "show");
    app.main_thread.pump();
    EXPECT_EQ(app.window(kMainWindow).visible.value(), true);
    EXPECT_EQ(app.window(kHudWindow).visible.value(), false);
}

TEST(TrayMenuEvents, ShowQuitActionsAndUnknownIds) {
    FakeApp app;
    on_tray_menu_event(app.handle(), "show");
    EXPECT_EQ(app.window(kMainWindow).calls, (std::vector<std::string>{"show", "focus"}));
    on_tray_menu_event(app.handle(), "save_clip");
    on_tray_menu_event(app.handle(), "stop");
    on_tray_menu_event(app.handle(), "separator");
    on_tray_menu_event(app.handle(), "");
    // save_clip and stop go to the hooks tagged "tray", and the separator and empty ids do
    // nothing.
    EXPECT_EQ(app.hooks.calls, (std::vector<std::string>{"tray save_clip", "tray stop"}));
    EXPECT_FALSE(app.lifecycle.exit_code);
    on_tray_menu_event(app.handle(), "quit");
    // Quit sets exit code 0, where none was set before.
    EXPECT_EQ(app.lifecycle.exit_code, std::optional<int>(0));
}

}  // namespace
}  // namespace zorvo
