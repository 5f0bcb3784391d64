#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "app/app_state.h"
#include "app/settings.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// A settings file above this size is no one's settings: it is set aside unread.
inline constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;

// <roaming>/app.zorvo.capture/settings.json; creates the folder, also for reading.
Result<std::filesystem::path> settings_path(AppHandle& app);

// The stored settings, or the whole default record when the file is missing or anything about it
// is unacceptable. Never fails and never writes settings.json. Text the reader refused is kept at
// once in a copy beside it (with one log line), unless a copy already holds that text; a file
// that cannot be read, or is larger than kMaxSettingsFileBytes, is renamed to a copy's name. The
// copies are settings.json.bad, then settings.json.bad-2, -3 and so on: none is ever written over.
// Either copy is noted for take_settings_notice; so is settings.json itself, with what is wrong
// with it, when it stays where it is: when it is no file (a folder, a pipe, a device), a link
// that cannot be followed, or a file that could be neither copied nor moved. When settings.json
// is a symbolic link, all of this happens to the file it leads to, beside it.
Settings load_settings(AppHandle& app);

// Replaces settings.json as a whole; through a symbolic link, the file the link leads to, in its
// own folder, and the link stays. A file that held text the reader refused is first kept in a
// copy as load_settings keeps it, so what the user wrote is not lost; a file that cannot be read
// is renamed to a copy's name. When either fails, nothing is written over the file and the error
// says why.
Status save_settings(AppHandle& app, const Settings& settings);

// Removes the temporary files that saves cut off by the end of their process (a kill, a crash)
// left beside settings.json or beside the file it links to. For the start.
void remove_cut_off_settings_saves(AppHandle& app);

// Where the unreadable settings file was kept, or what was left in its place and why, answered
// once per run after settings were read from one (the file is read first, so the answer does not
// depend on who read it before); nothing otherwise.
std::optional<SettingsNotice> take_settings_notice(AppHandle& app);

}  // namespace zorvo
