#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "recording/segment_store.h"

namespace zorvo {

struct AppHandle;

// How many of the newest segments of `segment` length a clip of clip_length seconds takes:
// ceil(clip ÷ segment length) + 1.
uint64_t segments_wanted(uint64_t clip_length_sec, std::chrono::milliseconds segment);

// How much of the taken segments the clip skips, from their recorded lengths (oldest first): the
// clip is their last clip_length seconds, or all of them when they hold less.
double clip_skip_seconds(uint64_t clip_length_sec, const std::vector<double>& segment_seconds);

// The concat list: one "file '<name>'" line per segment, named relative to the list's folder
// (the segments lie beside it), so no path text can add directives; each followed by a
// "duration" line with the segment's recorded length where it is known. ffmpeg would otherwise
// start each segment where the previous one's file says it ends, a length its container rounds
// up to the millisecond: the picture fell behind the sound by up to a millisecond at every join.
std::string concat_list_text(const std::vector<std::filesystem::path>& segments,
                             const std::vector<double>& segment_seconds = {});

// The ffmpeg arguments of a save.
std::vector<std::string> save_clip_args(const std::filesystem::path& list, double skip_sec,
                                        uint32_t fps, const std::vector<std::string>& encoder,
                                        const std::filesystem::path& intermediate);

// Ends the segment in progress, then joins the newest segments into a clip of the buffer's clip
// length that ends at the call, re-encoded into a new capture file, and routes it. Errors: "Enable
// Save clip buffer in settings first", "no buffered footage yet", "The clip buffer is behind: ..."
// (with how long before the call the newest footage ends, when that is more than the running
// buffer's segment length), "The replay buffer cannot record: " and a full disk's words in place
// of the last two while the buffer's segments fail on one, Io, run_ffmpeg's texts,
// validate_output's ("clip"). The segments it reads are kept until it is done. A clip never joins
// footage across a gap the buffer left in it (a segment it lost, or a stretch inside one while the
// program stalled; see kLongestJoinedHole): it holds what follows the newest gap, and when that is
// less than the clip length the user is told, as a "capture-notice" of how long the clip is and how
// much was lost. A save whose ffmpeg run or check fails leaves no hidden file: what it made is kept
// under the clip's name when it holds a picture (the error then says where, and so does
// tell_about_files), else removed.
Status save_last_clip(AppHandle& app);

// The footage of one clip, pinned from its press until the clip is made, and released by its end.
struct ClipFootage {
    ClipFootage() = default;
    ClipFootage(ClipFootage&& other) noexcept;
    ClipFootage& operator=(ClipFootage&& other) noexcept;
    ClipFootage(const ClipFootage&) = delete;
    ClipFootage& operator=(const ClipFootage&) = delete;
    ~ClipFootage();
    void release();

    BufferEngine* engine = nullptr;
    PinnedSegments pinned;
    // The pinned segments' recorded lengths, in seconds.
    std::vector<double> seconds;
    // The clip's length asked for.
    uint64_t length_sec = 0;
};

// The first step of a save, at its press: refuses while the buffer is off ("Enable Save clip
// buffer in settings first") and ends the segment in progress.
Status end_footage_at_press(AppHandle& app);

// Pins the newest footage of the clip length and `extra_sec` more, that ends at `pressed`; its
// errors are save_last_clip's but those of the run.
Result<ClipFootage> pin_clip_footage(AppHandle& app, std::chrono::steady_clock::time_point pressed,
                                     uint64_t extra_sec = 0);

// One clip's footage from an older press's and a newer one's: the newer, and before it what
// only the older holds (segments the buffer no longer lists), unless a gap lies before the
// newer. The pins pass to the result.
ClipFootage joined_footage(ClipFootage older, ClipFootage newer);

// Joins pinned footage into a new capture file and routes it; the run's errors of save_last_clip.
Status save_clip_footage(AppHandle& app, const ClipFootage& footage);

}  // namespace zorvo
