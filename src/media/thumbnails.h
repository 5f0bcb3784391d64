#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// "<stem>-<extension as written>-<size in bytes>.jpg", stem and extension through escaped_bytes
// (core/page_path.h); the size is 0 when the source cannot be examined. A name longer than a file
// name may be keeps its beginning and ends in "~<16 hexadecimal digits of the whole>.jpg".
std::string thumbnail_name(const std::filesystem::path& source);

// <local data>/thumbs/<thumbnail_name>; creates the folder, never the thumbnail.
Result<std::filesystem::path> thumbnail_path(AppHandle& app, const std::filesystem::path& source);

// Whether the extension (any case) is mp4, mov, mkv or webm.
bool is_video_file(const std::filesystem::path& source);

// The thumbnail's path for a file in Zorvo's folders, made by one ffmpeg frame grab (480 wide)
// the first time and answered from the folder afterwards. It is written under a name of its own
// and moved into place only when complete and on the disk, so a failed or concurrent run, or a
// power cut, never leaves a partial file that would be answered later. A video too short for the
// 0.5 s seek is grabbed from its start. A file ffmpeg cannot grab a picture from (sound alone,
// empty, damaged) fails with its name and what is wrong, in run_ffmpeg's words. An animated WebP is
// refused ("Animated WebP is not supported") before ffmpeg runs. Blocks for the ffmpeg run: call it
// on the blocking pool.
Result<std::string> thumbnail_job(AppHandle& app, std::string_view path);

}  // namespace zorvo
