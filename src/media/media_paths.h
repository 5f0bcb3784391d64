#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// A page-supplied path as the media commands accept it: canonical, inside Zorvo's folders
// (confine_to_file_scope) and a regular file. Refused before any program sees it, so no path text
// can make ffmpeg read another protocol, a device or a folder.
Result<std::filesystem::path> confined_media_file(AppHandle& app, std::string_view path);

}  // namespace zorvo
