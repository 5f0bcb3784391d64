#pragma once

#include <filesystem>
#include <string_view>

#include "app/checked_file.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;
struct FfmpegContext;

// A page-supplied path as the media commands that hand a name on accept it: the real path of a
// regular file inside Zorvo's folders that is none of its own files (open_page_file). Refused
// before any program sees it, so no path text can name another protocol, a device or a folder.
Result<std::filesystem::path> confined_media_file(AppHandle& app, std::string_view path);

// The name by which ffmpeg reads a file opened and checked by open_page_file, which the context
// hands down to it: ffmpeg reads the checked file, never the page's name again. The context
// keeps the file's own name for what is said of it.
std::filesystem::path share_with_ffmpeg(FfmpegContext& ffmpeg, const CheckedFile& file);

}  // namespace zorvo
