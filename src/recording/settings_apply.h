#pragma once

#include <filesystem>

#include "app/settings.h"
#include "core/json.h"
#include "core/result.h"
#include "recording/replay_buffer.h"

namespace zorvo {

struct AppHandle;

// The buffer options of the settings for the folder.
BufferOptions buffer_options_from(const std::filesystem::path& folder, const Settings& settings);

// The buffer folder: the local application-data folder joined with "buffer".
Result<std::filesystem::path> buffer_folder(AppHandle& app);

// Writes the settings and makes them take effect: codec, replay buffer, presence, launch at login,
// hotkeys, tray and "settings-changed". Whole changes never interleave. A buffer that fails to
// start does not hold back the later steps; its error is returned once they are done.
Status apply_new_settings(AppHandle& app, const Settings& settings);

// The buffer commands' work beyond the engine: events, tray, HUD and presence.
Status start_buffer_from_settings(AppHandle& app);
void stop_buffer_and_report(AppHandle& app);

}  // namespace zorvo
