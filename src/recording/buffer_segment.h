#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "capture/audio_tape.h"
#include "capture/capture_session.h"
#include "core/result.h"
#include "recording/replay_buffer.h"

namespace zorvo {

struct AppHandle;
class BufferFailures;

// The frame rate every segment of the replay buffer records at.
inline constexpr uint32_t kSegmentFrameRate = 60;

// One segment while it records: its capture and where it hands over to its successor.
struct BufferSegment {
    uint64_t number = 0;
    std::filesystem::path path;
    std::optional<CaptureSessionHandle> capture;
    std::shared_ptr<FrameHandover> handover = std::make_shared<FrameHandover>();
    std::chrono::steady_clock::time_point video_started;
    // The newest save request this segment's end answers; 0 for none.
    uint64_t answers = 0;
};

// The run's sound: one tape per source for the whole run, so that segments cut from it follow
// each other sample for sample.
struct RunSound {
    std::unique_ptr<AudioTape> system;
    std::unique_ptr<AudioTape> microphone;
    bool any() const { return system || microphone; }
};

// One run of the buffer thread, from a start to the stop or the next start.
struct RunContext {
    AppHandle& app;
    BufferOptions options;
    uint64_t run = 0;
    RunSound* sound = nullptr;
    BufferFailures* failures = nullptr;

    // Whether the buffer still runs and this is its run.
    bool current() const;
};

// Raises the calling thread of the run and everything it starts from then on, where the system
// grants it: the buffer thread (its sound tapes, each segment's capture and encoder, the finishing
// thread and its sound muxes) and the finishing thread itself. At the program's own priority a
// busy machine gave them no more than any busy process's share, too little to keep up: segments
// failed to start, finishing fell ever further behind and the sound aged off its tape.
void raise_run_thread(RunContext& ctx);

// Starts a segment on the primary monitor in the run's folder; with a previous segment, the new
// one takes the picture over from it at one frame. A start that fails leaves no file behind.
Result<BufferSegment> start_segment(RunContext& ctx, const BufferSegment* previous);

// Asks a segment to end now; its successor, if any, is already recording.
void end_segment(BufferSegment& seg);

}  // namespace zorvo
