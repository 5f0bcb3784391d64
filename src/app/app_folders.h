#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

inline constexpr const char* kAppIdentifier = "app.zorvo.capture";

// Appends one path component.
std::filesystem::path join_path(const std::filesystem::path& folder, std::string name);

// Creates the folder and its parents (fine when it exists); an OS error becomes Io.
Status ensure_folder(const std::filesystem::path& folder);

// The media folder: Videos/Zorvo, or <home>/Videos/Zorvo when the Videos folder is unknown;
// created on use. Io "unknown path" when neither can be found.
Result<std::filesystem::path> videos_folder(AppHandle& app);

// The roaming settings folder of the identifier, created on use.
Result<std::filesystem::path> roaming_app_folder(AppHandle& app);
// The local data folder of the identifier, created on use.
Result<std::filesystem::path> local_app_folder(AppHandle& app);
// A named folder under the local data folder (buffer, captures, thumbs, preview), created on use.
Result<std::filesystem::path> local_app_subfolder(AppHandle& app, const std::string& name);
// Captures meant for upload and the region selector's frozen images.
Result<std::filesystem::path> captures_dir(AppHandle& app);

}  // namespace zorvo
