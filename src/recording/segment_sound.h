#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "recording/aligned_mux.h"
#include "recording/buffer_segment.h"

namespace zorvo {

// Where the previous segment's sound ended on each tape, so that the next one starts right there.
struct SoundCursor {
    std::optional<std::chrono::steady_clock::time_point> end;
    std::optional<int64_t> system;
    std::optional<int64_t> microphone;
};

// Whether a segment's sound goes on from where its predecessor's ended: its picture starts where
// the predecessor's ended, the successor having taken the picture over.
bool sound_joins(const SoundCursor& cursor, std::chrono::steady_clock::time_point start);

// Cuts a segment's sound from each of the run's tapes into `folder` (audio-system.wav,
// audio-mic.wav) as `audio`'s files, waiting up to 2 s for the tapes to hold its last sample; the
// picture length of `audio` becomes that of the last cut. `next` receives where each cut ended.
void cut_segment_sound(const RunSound& sound, const SoundCursor& cursor, bool joins,
                       std::chrono::steady_clock::time_point start, double seconds,
                       const std::filesystem::path& folder, RecordedAudio& audio,
                       SoundCursor& next);

// Replaces the segment's file with one that holds its picture and `audio` in ALAC; a sound that
// cannot be muxed gives a silent track instead, and the picture alone stays if even that fails,
// with nothing of the failed muxes beside it.
void mux_segment_sound(AppHandle& app, const std::filesystem::path& segment,
                       const RecordedAudio& audio);

}  // namespace zorvo
