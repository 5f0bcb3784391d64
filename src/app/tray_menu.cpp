/*
 * Derives the tray menu, the tray tooltip and the HUD window's placement, visibility and mode from
 * the capture state. The pure functions take that state as arguments. refresh_tray and refresh_hud
 * read it from app.state and apply the results; refresh_tray hands the tray calls to the main
 * thread through run_on_main. Tray clicks are routed to showing the main window, exiting, or
 * StartupHooks::run_tray_action.
 */
#include "app/tray_menu.h"

#include "app/app_handle.h"
#include "app/events.h"
#include "app/hotkeys.h"
#include "app/shell_services.h"
#include "app/startup_hooks.h"
#include "platform/accelerator.h"
#include "platform/app_lifecycle.h"

namespace zorvo {

// While recording, the menu has Stop, Take Screenshot, a separator, Open Zorvo and Quit (5 items),
// and the save-clip hint is dropped. While buffering but not recording, it has Save Last Clip,
// Record Screen and then the same tail (6 items).
std::vector<TrayMenuItem> tray_menu_items(bool recording, bool buffering,
                                          std::optional<std::string> save_clip_hint,
                                          std::optional<std::string> screenshot_hint) {
    std::vector<TrayMenuItem> items;
    if (recording) {
        items.push_back({"stop", "Stop Recording", std::nullopt, false});
    } else {
        if (buffering) items.push_back({"save_clip", "Save Last Clip", save_clip_hint, false});
        items.push_back({"record", "Record Screen", std::nullopt, false});
    }
    items.push_back({"screenshot", "Take Screenshot", screenshot_hint, false});
    // The separator entry: empty id and text, with the last flag set.
    items.push_back({"", "", std::nullopt, true});
    items.push_back({"show", "Open Zorvo", std::nullopt, false});
    items.push_back({"quit", "Quit", std::nullopt, false});
    return items;
}

// The checks run in order of precedence. For example, recording and finishing both true gives the
// recording text.
std::string tray_tooltip(bool recording, bool buffering, bool starting, bool finishing) {
    if (recording) return "Zorvo \u2014 recording";
    if (starting) return "Zorvo \u2014 starting a recording";
    if (finishing) return "Zorvo \u2014 finishing a recording";
    if (buffering) return "Zorvo \u2014 buffering";
    return "Zorvo";
}

namespace {

// An empty canonical text means no shortcut is bound for the action, so no hint is shown. A text
// that fails to parse also yields no hint rather than the raw text.
std::optional<std::string> hint_for(AppHandle& app, std::string_view action) {
    std::string canonical = app.shell.hotkeys.canonical_for(action);
    if (canonical.empty()) return std::nullopt;
    // The canonical text is itself a valid accelerator text; shown in its short form.
    auto parsed = parse_accelerator(canonical);
    if (!parsed) return std::nullopt;
    return display_text(*parsed);
}

}  // namespace

Result<std::vector<TrayMenuItem>> build_tray_menu(AppHandle& app, bool recording, bool buffering) {
    return tray_menu_items(recording, buffering, hint_for(app, "save_clip"),
                           hint_for(app, "screenshot"));
}

void refresh_tray(AppHandle& app) {
    bool recording = app.state.recording_active();
    bool buffering = app.state.buffer_running();
    auto menu = build_tray_menu(app, recording, buffering);
    // On failure the tray keeps its current menu and tooltip.
    if (!menu) return;
    std::string tooltip = tray_tooltip(recording, buffering, app.state.recording_starting(),
                                       app.state.recordings_finishing.load() > 0);
    TrayHost& tray = app.shell.tray;
    (void)run_on_main(app.main_thread, [&] {
        if (!tray.exists()) return;
        (void)tray.set_menu(*menu);
        (void)tray.set_tooltip(tooltip);
    });
}

WindowPosition hud_position(const MonitorRect& monitor) {
    // Arithmetic is done in 64 bits before clamping. Example at scale 1: monitor x=0 and width
    // 1920 give free width 1700, so x=850 and y=24. On a 200-wide monitor the free width is -20
    // and the HUD starts 10 left of the monitor.
    int32_t width = scaled_length(220.0, monitor.scale);
    int64_t free_width = int64_t{monitor.width} - width;
    int64_t x = int64_t{monitor.x} + saturate_i32(free_width) / 2;
    int64_t y = int64_t{monitor.y} + scaled_length(24.0, monitor.scale);
    return {saturate_i32(x), saturate_i32(y)};
}

std::string hud_mode_payload(bool recording, int64_t started_unix_ms) {
    Json payload = {{"mode", recording ? "recording" : "buffering"}};
    // A start of 0 or less is treated as unknown, so hud_mode_payload(true, 0) gives
    // {"mode":"recording"}.
    if (started_unix_ms > 0) payload["startedAtMs"] = started_unix_ms;
    return dump_compact(payload);
}

bool hud_should_show(bool recording, bool buffering,
                     const std::optional<Result<bool>>& main_visible) {
    if (!recording && !buffering) return false;
    // No main window counts as hidden. A failed query counts as visible, so the HUD stays off. A
    // successful false counts as hidden.
    bool main_hidden = !main_visible.has_value() || (main_visible->ok() && !main_visible->value());
    return main_hidden;
}

void refresh_hud(AppHandle& app, std::optional<bool> main_visible_now) {
    // Lock-free reads: the HUD never waits behind a recording that is starting or finishing.
    bool recording = app.state.recording_active();
    bool buffering = app.state.buffer_running();
    std::optional<Result<bool>> main_visible;
    if (AppWindow* main = app.windows.find(kMainWindow)) {
        // A visibility passed in by the caller takes precedence over asking the window.
        main_visible = main_visible_now ? Result<bool>(*main_visible_now) : main->is_visible();
    }
    AppWindow* hud = app.windows.find(kHudWindow);
    if (hud == nullptr) return;
    if (!hud_should_show(recording, buffering, main_visible)) {
        hud->hide();
        return;
    }
    // Without a known monitor the HUD is shown wherever it last was.
    if (auto monitor = hud->current_monitor()) {
        WindowPosition at = hud_position(*monitor);
        hud->set_position(at.x, at.y);
    }
    hud->show();
    (void)app.events.emit_to(
        kHudWindow, "hud-mode",
        hud_mode_payload(recording, recording ? app.state.recording_started_unix_ms.load()
                                              : app.state.buffer.started_unix_ms.load()));
}

void show_main_window(AppHandle& app) {
    AppWindow* main = app.windows.find(kMainWindow);
    if (main == nullptr) return;
    main->show();
    main->set_focus();
    // The queued show may not have happened yet, so the HUD is told the main window is visible and
    // hides at once.
    refresh_hud(app, true);
}

void exit_app(AppHandle& app, int code) {
    app.shell.lifecycle.exit(code);
}

// Capture ids are forwarded unchanged as action names; any other id is ignored.
void on_tray_menu_event(AppHandle& app, std::string_view id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "quit") {
        exit_app(app, 0);
    } else if (id == "stop" || id == "record" || id == "save_clip" || id == "screenshot") {
        app.shell.hooks.run_tray_action(app, id);
    }
}

}  // namespace zorvo
