#pragma once

#include <filesystem>

#include "app/settings.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// <roaming>/app.zorvo.capture/settings.json; creates the folder, also for reading.
Result<std::filesystem::path> settings_path(AppHandle& app);

// The stored settings, or the whole default record when the file is missing or anything about it
// is unacceptable. Never fails and never writes the file.
Settings load_settings(AppHandle& app);

// Replaces settings.json as a whole. A file that held text the reader refused is first kept as
// settings.json.bad (with one log line), so what the user wrote is not lost.
Status save_settings(AppHandle& app, const Settings& settings);

}  // namespace zorvo
