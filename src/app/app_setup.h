#pragma once

#include <string_view>

#include "app/settings.h"
#include "core/folder_entries.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// Start-up work once the windows exist, on the main thread: saved session, tray, hotkeys, media
// folder cleanup, the recovery of unfinished captures (started off the main thread), codec, launch
// at login, presence and replay buffer. Fails only when the tray cannot be created.
Status app_setup(AppHandle& app);

// Deletes the leftover "zorvo-*.txt" files (exact, case-sensitive) in the media folder; folders of
// that name and every failure are left alone. `read_entry` lists the folder.
void clean_media_folder(AppHandle& app, const ReadFolderEntry& read_entry = ::readdir);

// Switches launch at login to the setting; a failure is logged and otherwise ignored.
void apply_autostart(AppHandle& app, const Settings& settings);

enum class WindowEvent { CloseRequested, FocusGained, Other };

// The main window's events: closing hides it instead, and the HUD follows. Returns true when the
// close must be prevented. Other windows' events are not touched.
bool on_main_window_event(AppHandle& app, std::string_view label, WindowEvent event);

// A second launch of the program: the main window comes forward.
void on_second_instance(AppHandle& app);

}  // namespace zorvo
