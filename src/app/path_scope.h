#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// Whether a path with its links resolved lies inside one of the roots (already canonical or not).
bool lies_within_roots(const std::filesystem::path& resolved,
                       const std::vector<std::filesystem::path>& roots);

// A folder of the program's own: no reader hands out a file in it, but for the subfolders named.
struct OwnFolder {
    std::filesystem::path path;
    std::vector<std::string> shared_subfolders;
};

// The program's own folders: the settings folder (settings.json and the copies of unreadable
// ones, the key file) and the local data folder (the key file's wrapping key, the web view's
// storage and cache, the replay buffer), of which only the capture subfolders hold what a
// command may hand out.
std::vector<OwnFolder> own_folders(AppHandle& app);

}  // namespace zorvo
