#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

struct AppHandle;

// Whether the stream list ffmpeg printed shows HEVC video and no H.264 video.
bool needs_playable_copy(std::string_view stream_list);

// The cached copy's name: the source's stem ("preview" when it has none or it is no UTF-8; cut
// between characters where the name, or the temporary name it is made under, would not fit a file
// name), a key made from the source's canonical path, a key made from its size and modification
// time, and "_preview.mp4". A changed or another source never finds a stale or foreign copy, and
// the copies of one source path share everything before the second key.
std::string preview_copy_name(const std::filesystem::path& source, uintmax_t size,
                              int64_t modified_ns);

// The path the clip editor should play for a file in Zorvo's folders: the source text as given
// when its video is not HEVC (or ffmpeg cannot run), else an H.264 copy in <local data>/preview,
// made once per version of the source and written under a temporary name until complete. The
// copies of the source's other versions are removed, so each source keeps one copy at most.
// Blocks for the probe and the transcode.
Result<std::string> prepare_preview(AppHandle& app, std::string_view path);

}  // namespace zorvo
