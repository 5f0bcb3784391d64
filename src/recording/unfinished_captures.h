#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

struct AppHandle;

// Finds the captures an earlier run left unfinished, as a crash, a kill or a full disk leaves
// them, and puts each where the user sees it, finished where that can be done. Only names made
// before `named_before` (a reading of app.capture_times taken at start-up) are looked at, so that
// nothing this run records or saves meanwhile is touched. Per recording or clip:
// - a final video under its temporary name ("zorvo-<t>.tmp.mp4", a save or a finishing cut off
//   while it was made or checked) that decodes takes its name; one made from a raw file that is
//   still there goes; a clip that does not decode is left while an orphaned ffmpeg may still
//   write it, then kept under its name when it holds a picture and removed when it holds none;
// - a raw recording ("zorvo-<t>.raw.mp4") is finished with its sound and its note, as its stop
//   would have; when that fails it is kept as "zorvo-<t>.mp4" and its sound files beside it;
// - a recording kept without its sound gets it muxed in; a kept raw file is finished;
// - sound whose picture is gone is moved beside the videos.
// Nothing is written over; the temporary outputs of the steps go. Returns the lines to tell the
// user, one per capture; none when there was nothing to do.
std::vector<std::string> recover_unfinished_captures(AppHandle& app, int64_t named_before);

// recover_unfinished_captures, then its lines told at once with tell_about_files; for start-up,
// which runs it on the blocking pool.
void recover_and_tell(AppHandle& app, int64_t named_before);

// What became of a clip that was made but not placed.
struct UnplacedClip {
    // It held a picture and is kept here: the target, or its own name when it could not be moved.
    std::optional<std::filesystem::path> kept_as;
    // It was written lately, by an ffmpeg that may still be running: it stays for a later start.
    bool left_for_later = false;
};

// Who may still write a clip that was not placed.
enum class ClipWriter { Ended, MayRun };

// The clip a save made as `unchecked` and could not place as `target` (its run or its check
// failed, or it was cut off): kept as `target` when it holds a picture, else removed; left as it
// is while an ffmpeg that may still run wrote it within its stall limit. None when there is no
// such file.
std::optional<UnplacedClip> settle_unplaced_clip(const FfmpegContext& ffmpeg,
                                                 const std::filesystem::path& unchecked,
                                                 const std::filesystem::path& target,
                                                 ClipWriter writer,
                                                 const FfmpegRunOptions& options = {});

}  // namespace zorvo
