#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// How a clip of clip_length seconds is cut from the newest segments.
struct ClipPlan {
    uint64_t wanted = 0;  // ceil(clip ÷ 5) + 1
    uint64_t skip_sec = 0;
};
ClipPlan plan_clip(uint64_t clip_length_sec, uint64_t listed);

// The concat list: one "file '<name>'" line per segment, named relative to the list's folder
// (the segments lie beside it), so no path text can add directives.
std::string concat_list_text(const std::vector<std::filesystem::path>& segments);

// The ffmpeg arguments of a save.
std::vector<std::string> save_clip_args(const std::filesystem::path& list, uint64_t skip_sec,
                                        uint32_t fps, const std::vector<std::string>& encoder,
                                        const std::filesystem::path& intermediate);

// Joins the newest segments into a clip of the buffer's clip length, re-encoded into a new
// capture file, and routes it. Errors: "Enable Save clip buffer in settings first", "no buffered
// footage yet", Io, run_ffmpeg's texts, validate_output's ("clip"). The segments it reads are
// kept until it is done.
Status save_last_clip(AppHandle& app);

// save_last_clip on the blocking pool; an abnormal end is an Io error.
Status save_last_clip_job(AppHandle& app);

}  // namespace zorvo
