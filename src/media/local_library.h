#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// One file of the local files view.
struct FileEntry {
    // The path's bytes; to_json gives the page its page_path (core/page_path.h).
    std::string path;
    std::string name;
    bool is_video = false;
    uint64_t size = 0;
    // Whole seconds since 1970 (0 for an earlier time).
    uint64_t modified = 0;
};

Json to_json(const FileEntry& entry);

// The regular files (or links to one) named as videos and images in a folder, newest first (entries
// of the same second keep the listing's order). Hidden names, recordings in progress (".raw.mp4")
// and intermediate files
// ("<stem>.tmp.<ext>") are left out. One pass over the listing; no file is opened.
Result<std::vector<FileEntry>> list_media_folder(const std::filesystem::path& folder);

// list_media_folder of the media folder (created when missing).
Result<std::vector<FileEntry>> list_local_files(AppHandle& app);

// The four file actions of the local files view. Each takes the file's path as bytes (the command
// adapter reads the page's form) and refuses, before anything runs, a path that is not a regular
// file inside Zorvo's folders.
Status open_local_file(AppHandle& app, std::string_view path);
Status reveal_in_finder(AppHandle& app, std::string_view path);
// Deletes the file, then its cached thumbnail.
Status delete_local_file(AppHandle& app, std::string_view path);
// Starts an upload job for the file with the settings' privacy and returns at once.
Status upload_local_file(AppHandle& app, std::string_view path);

}  // namespace zorvo
