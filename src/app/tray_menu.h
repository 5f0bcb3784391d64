#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/window_placement.h"
#include "core/result.h"
#include "platform/tray_host.h"

namespace zorvo {

struct AppHandle;

// The tray menu for a capture state. The shortcut hints beside "Save Last Clip" and "Take
// Screenshot" are the user's own shortcut texts, each shown only while that shortcut is in force.
std::vector<TrayMenuItem> tray_menu_items(bool recording, bool buffering,
                                          std::optional<std::string> save_clip_hint,
                                          std::optional<std::string> screenshot_hint);

// "Zorvo — recording", "Zorvo — starting a recording" (while a start waits for its first frame),
// "Zorvo — finishing a recording" (while a stopped one is re-encoded and nothing records),
// "Zorvo — buffering" or "Zorvo".
std::string tray_tooltip(bool recording, bool buffering, bool starting = false,
                         bool finishing = false);

// The menu for the state with the hints of the shortcuts registered now.
Result<std::vector<TrayMenuItem>> build_tray_menu(AppHandle& app, bool recording, bool buffering);

// Replaces the tray's menu and tooltip for the current state. Never fails; from a worker it waits
// for the main thread to apply the change.
void refresh_tray(AppHandle& app);

// The HUD's place: centred on its monitor, 24 scaled pixels below the top edge, for the HUD's
// logical width of 220.
WindowPosition hud_position(const MonitorRect& monitor);

// The "hud-mode" event's payload: {"mode", "startedAtMs"}, the start of the running session in
// Unix milliseconds so the HUD counts that session's own time; without a known start, the mode
// alone.
std::string hud_mode_payload(bool recording, int64_t started_unix_ms);

// Whether the HUD shows: something runs and the main window is hidden. A missing main window
// counts as hidden, a failed visibility query as visible.
bool hud_should_show(bool recording, bool buffering,
                     const std::optional<Result<bool>>& main_visible);

// Shows and places the HUD with its mode, or hides it, for the current state. A caller that has
// just asked the main window to show or hide passes that visibility: the change is still queued
// to the main thread, and until it runs the window answers with its old state.
void refresh_hud(AppHandle& app, std::optional<bool> main_visible_now = std::nullopt);

// The tray menu's clicks: "show", "quit", and the four capture actions; other ids do nothing.
void on_tray_menu_event(AppHandle& app, std::string_view id);

void show_main_window(AppHandle& app);
void exit_app(AppHandle& app, int code);

}  // namespace zorvo
