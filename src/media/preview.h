#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "media/ffmpeg_runner.h"
#include "media/stream_list.h"
#include "platform/page_media.h"

namespace zorvo {

struct AppHandle;

// Sent with {"path"} (the page's form of the path asked for) when a playable copy of it starts
// being made, which takes as long as an encode of the clip.
inline constexpr std::string_view kPreviewPreparingEvent = "preview-preparing";

// Whether the streams hold a picture the page's player does not decode.
bool needs_playable_copy(const StreamList& streams, const PageMedia& page);

// The cached copy's name: the source's stem ("preview" when it has none or it is no UTF-8; cut
// between characters where the name, or the temporary name it is made under, would not fit a file
// name), a key made from the source's canonical path, a key made from its size and modification
// time, and "_preview.mp4". A changed or another source never finds a stale or foreign copy, and
// the copies of one source path share everything before the second key.
std::string preview_copy_name(const std::filesystem::path& source, uintmax_t size,
                              int64_t modified_ns);

// The path the clip editor should play or show for a file in Zorvo's folders: the source text as
// given for a picture, and for a video the page's player decodes (or ffmpeg cannot run or read);
// else an H.264 copy in <local data>/preview, made once per version of the source and written
// under a temporary name until complete and on the disk, with kPreviewPreparingEvent sent before it
// is begun. The copies of the source's other versions are removed, so each source keeps one copy at
// most. Errors (Message) for what the editor cannot show: "This file has sound but no picture",
// "<name> is too large to show: <width>x<height>" (a picture of more pixels than the page's
// decoder takes) and "Animated WebP is not supported". Blocks for the probe and the transcode.
Result<std::string> prepare_preview(AppHandle& app, std::string_view path);

}  // namespace zorvo
