#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zorvo {

struct BufferEngine;

// The longest hole in the footage that a clip plays across: a busy machine's late or dropped
// frames. A longer one, between segments (one lost) or inside one (the program stalled), parts
// the footage, and no clip joins across it.
inline constexpr std::chrono::milliseconds kLongestJoinedHole{500};

// A hole longer than kLongestJoinedHole inside a segment's own picture: where the picture
// resumes, in seconds from the segment's start, and how long it lasted.
struct HoleInSegment {
    double resumes_at_sec = 0;
    double lost_sec = 0;
};

// The replay buffer's list of finished segments with their recorded lengths, and the pins that
// keep the files clip saves are reading.

// Deletes a file or a folder with all it holds, quietly: what cannot be deleted stays.
void remove_tree(const std::filesystem::path& path);

// The number of segments of `segment` length kept for a clip length: clip ÷ segment length + 2,
// rounded down.
uint64_t segments_kept(uint64_t clip_length_sec, std::chrono::milliseconds segment);

// Empties the list, forgets the lengths of segments no save reads and, when a folder is given,
// deletes it, or, while saves read from it, everything in it but their files, which their last
// reader deletes.
void forget_segments(BufferEngine& engine, const std::optional<std::filesystem::path>& folder);

// The segments a save reads, oldest first, and, when a gap in the footage stopped the take short,
// the footage lost just before it and where in the oldest segment the footage after the gap
// starts (0 for a gap before it, into the segment for a hole inside it).
struct PinnedSegments {
    std::vector<std::filesystem::path> files;
    std::optional<double> lost_before_sec;
    double starts_at_sec = 0;
};

// Copies the newest `count` listed segments, and older ones while they hold less than
// `covering_sec`, none from before the newest gap in the footage (the one holding a hole inside it
// is taken, from where the hole ends), and keeps their files until released: a clip joined across
// a gap would jump at the join.
PinnedSegments pin_newest_segments(BufferEngine& engine, uint64_t count, double covering_sec = 0);
void release_segments(BufferEngine& engine, const std::vector<std::filesystem::path>& segments);
// Keeps one more file of the buffer folder (a save's concat list) until released the same way.
std::vector<std::filesystem::path> pin_file(BufferEngine& engine,
                                            const std::filesystem::path& file);

// Appends a finished segment of `seconds` of picture (the run's segment length when unknown) whose
// picture ended at `ended` (now when unknown) and trims the list to segments_kept(clip length and
// segment length in force), deleting the trimmed files (or leaving them to the save reading them).
// A picture whose end is given and that starts more than kLongestJoinedHole after the newest listed
// one's end follows a gap in the footage; a hole inside the segment is a newer gap still.
void list_segment(BufferEngine& engine, const std::filesystem::path& segment,
                  std::optional<double> seconds = std::nullopt,
                  std::optional<std::chrono::steady_clock::time_point> ended = std::nullopt,
                  std::optional<HoleInSegment> hole = std::nullopt);

// When the newest listed segment's picture ended; none while none is listed.
std::optional<std::chrono::steady_clock::time_point> newest_segment_end(BufferEngine& engine);

// The recorded lengths of listed (or pinned) segments, in seconds; the run's segment length for
// one not known.
std::vector<double> segment_seconds(BufferEngine& engine,
                                    const std::vector<std::filesystem::path>& segments);

}  // namespace zorvo
