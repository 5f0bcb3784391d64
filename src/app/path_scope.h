#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"

namespace zorvo {

struct AppHandle;

// The subfolders of the local data folder that hold captures: captures meant for upload and the
// region selector's frozen images, thumbnails, playable preview copies, and the sound of
// recordings in progress.
inline constexpr const char* kCaptureSubfolders[] = {"captures", "thumbs", "preview", "recordings"};

// The folders whose files the pages may read and the file commands may act on: the media folder,
// <home>/Movies/Zorvo, and the capture subfolders of the local data folder. The settings folder,
// the rest of the local data folder (key file, web view storage, replay buffer) are never among
// them.
std::vector<std::filesystem::path> file_scope_roots(AppHandle& app);

// The path with every symbolic link, "." and ".." resolved, when it lies inside one of the roots
// (or is one); else a Message error naming the path. Relative paths are refused.
Result<std::filesystem::path> confine_to_file_scope(AppHandle& app, std::string_view path);

// The same check against explicit roots (already canonical or not).
Result<std::filesystem::path> confine_to_roots(const std::vector<std::filesystem::path>& roots,
                                               std::string_view path);

// The program's own folders: the settings folder (settings.json, the key file) and the local data
// folder (the key file's wrapping key, the web view's storage, the replay buffer), of which only
// the file scope's capture subfolders hold what a command may hand out.
std::vector<std::filesystem::path> own_folders(AppHandle& app);

// A file the user picked from anywhere, opened for reading as an upload takes it. What is checked
// is the file that was opened, not the name, so a name that changes afterwards changes nothing.
// Refused with a Message naming the path when it cannot be opened, when it is not a regular file
// with a name in some folder (a folder, a device, a pipe, a memory file or a deleted one), or when
// its real path lies in one of own_folders outside the file scope.
Result<UniqueFd> open_picked_file(AppHandle& app, std::string_view path);

}  // namespace zorvo
