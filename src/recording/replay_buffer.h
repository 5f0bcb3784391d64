#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "recording/file_settle.h"
#include "recording/segment_store.h"

namespace zorvo {

struct AppHandle;
struct BufferEngine;

// How long each of the replay buffer's segments records, unless its run is given another length.
inline constexpr std::chrono::milliseconds kSegmentLength{5000};

// The buffer's rhythm; the defaults are the program's, tests shorten them.
struct BufferTimings {
    std::chrono::milliseconds segment = kSegmentLength;
    std::chrono::milliseconds failed_pause{500};
    SettleTimings settle{std::chrono::milliseconds(200), std::chrono::milliseconds(100),
                         std::chrono::milliseconds(5000), 6};
    // The software encoder's preset for segments.
    std::string preset = "ultrafast";
};

// What a run records with; fixed for the run's whole life.
struct BufferOptions {
    std::filesystem::path folder;
    uint32_t clip_length_sec = 30;
    bool prefer_h264 = true;
    bool record_system_audio = true;
    bool record_microphone = false;
    BufferTimings timings;
};

// The clip length the buffer works with: never below 5 s (nor above an hour).
uint64_t buffer_clip_length(uint32_t clip_length_sec);

// Starts the replay buffer unless it runs: a fresh folder, an empty list, and a new buffer thread
// that records without gaps: each segment's successor starts before it stops, and the
// stop, the waits, the sound mux and the listing run on a finishing thread of the run. Only one
// start of concurrent ones begins a run. Error: Io when the folder cannot be made.
Status start_buffer_engine(AppHandle& app, BufferEngine& engine, const BufferOptions& options);

// Stops the buffer without waiting for its thread: the run ends, the list is emptied and the
// folder deleted, except the files a save is still reading, which go when it is done. A start
// empties the folder the same way.
void stop_buffer_engine(BufferEngine& engine);

// Ends the segment in progress now (its successor starts first, as at every join) and waits until
// it is listed, the run has ended, or the limit has passed. Returns at once when no buffer thread
// runs, and when no segment is in progress since one failed to start. False when the limit passed.
bool end_segment_in_progress(BufferEngine& engine, std::chrono::milliseconds limit);

// While the running buffer's segments fail on a full disk: the disk's words, which name the folder
// with no room; none otherwise.
std::optional<AppError> buffer_full_disk(BufferEngine& engine);

}  // namespace zorvo
