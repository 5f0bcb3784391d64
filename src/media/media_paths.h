#pragma once

#include <filesystem>
#include <string_view>

#include "app/checked_file.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;
struct FfmpegContext;

// A page-supplied path as the media commands accept it: canonical, inside Zorvo's folders
// (confine_to_file_scope) and a regular file. Refused before any program sees it, so no path text
// can make ffmpeg read another protocol, a device or a folder.
Result<std::filesystem::path> confined_media_file(AppHandle& app, std::string_view path);

// The name by which ffmpeg reads a file opened and checked by open_page_file, which the context
// hands down to it: ffmpeg reads the checked file, never the page's name again.
std::filesystem::path share_with_ffmpeg(FfmpegContext& ffmpeg, const CheckedFile& file);

}  // namespace zorvo
