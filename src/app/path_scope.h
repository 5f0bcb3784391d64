#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// The folders whose files the pages may read and the file commands may act on: the media folder,
// <home>/Movies/Zorvo, and the local data folder of the identifier (captures, thumbs, preview,
// buffer). The settings folder with the key file is never among them.
std::vector<std::filesystem::path> file_scope_roots(AppHandle& app);

// The path with every symbolic link, "." and ".." resolved, when it lies inside one of the roots
// (or is one); else a Message error naming the path. Relative paths are refused.
Result<std::filesystem::path> confine_to_file_scope(AppHandle& app, std::string_view path);

// The same check against explicit roots (already canonical or not).
Result<std::filesystem::path> confine_to_roots(const std::vector<std::filesystem::path>& roots,
                                               std::string_view path);

}  // namespace zorvo
