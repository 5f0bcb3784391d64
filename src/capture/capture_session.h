#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/threaded_encoder.h"
#include "core/result.h"
#include "platform/screen_source.h"
#include "platform/video_encoder.h"

namespace zorvo {

// What a session's encoder is built from.
struct CaptureFlags {
    std::filesystem::path output_path;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_rate = 60;
    bool prefer_h264 = true;
    // Fragmented MP4, readable up to the last whole fragment if the process is cut off.
    bool fragmented = false;
};

// Hands the picture from one session over to its successor at one frame, so that files joined
// end to end show every instant once: the successor's first frame is newer than every frame the
// predecessor kept, and the predecessor keeps no frame from then on.
class FrameHandover {
  public:
    using Clock = std::chrono::steady_clock;
    // The predecessor asks before it keeps a frame; `at` is the later of the frame's slot and
    // the latest instant its picture may show (when the grab returned).
    bool predecessor_keeps(Clock::time_point at);
    // The successor asks before it keeps its first frame, whose grab was asked for at `at` (its
    // picture shows no earlier instant); false: grab again.
    bool successor_starts(Clock::time_point at);
    // The successor's first frame time, once it started.
    std::optional<Clock::time_point> cut() const;

  private:
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> last_kept_;
    std::optional<Clock::time_point> cut_;
};

// Takes a session's frames on its capture thread, then closes its picture. The program's own is
// CaptureHandler, which encodes them into the session's file.
class FrameHandler {
  public:
    virtual ~FrameHandler() = default;
    // Queues the picture or drops it; the picture's memory is free again on return. A dropped
    // first frame is grabbed again at the next frame slot.
    virtual Result<FrameTaken> handle_capture_frame(const BgraView& picture, int64_t time_us) = 0;
    // Where the picture ends, from the first frame (see VideoEncoder::end_picture_at).
    virtual void end_picture_at(int64_t end_us) = 0;
    // Completes the picture; no frame comes after.
    virtual Status handle_capture_closed() = 0;
};

// Makes a session's frame handler for the encoder settings the session asks for.
using FrameHandlerMaker =
    std::function<Result<std::shared_ptr<FrameHandler>>(const VideoEncoderSettings& settings)>;

// How often a start still waiting for its first frame logs what holds it up.
inline constexpr std::chrono::milliseconds kFirstFrameReportPeriod{5000};

struct CaptureSessionOptions {
    // The monitor to record; its top-left corner is the frame's top-left corner.
    ScreenMonitor monitor;
    // How long start_capture_session waits for the first encoded frame, and how often meanwhile
    // it logs what the capture thread is still doing.
    std::chrono::milliseconds first_frame_timeout{5000};
    std::chrono::milliseconds first_frame_report_every = kFirstFrameReportPeriod;
    // What a frame meets when the encoder has no room for it.
    EncoderBehind encoder_behind = EncoderBehind::wait_then_fail;
    // Called on the capture thread when the capture ends by itself after its first frame, before
    // any stop: with its error text and the seconds of picture it recorded.
    std::function<void(const std::string& error, double seconds)> on_ended_early;
    // The software encoder's preset (tests and benchmarks may change it).
    std::string preset = "ultrafast";
    bool allow_hardware = true;
    // Sessions recorded back to back: the handover from the previous session, and the one to
    // the next.
    std::shared_ptr<FrameHandover> take_over_from;
    std::shared_ptr<FrameHandover> hand_over_to;
    // Holes in the picture longer than this (a stalled program, frames dropped in a row) are
    // noted in the session's control; none: not noted.
    std::optional<std::chrono::microseconds> note_holes_longer_than;
    // Makes the session's frame handler; none: a CaptureHandler on the session's encoders, which
    // meets a frame it has no room for as encoder_behind says.
    FrameHandlerMaker make_handler;
};

// A hole in a session's picture, where no frame was kept for longer than a frame: where the
// picture resumes after it, from the first frame, and how long it lasts, in microseconds.
struct PictureHole {
    int64_t resumes_us = 0;
    int64_t lost_us = 0;
    bool operator==(const PictureHole&) const = default;
};

// The frame size a session encodes: the requested size, never larger than the monitor, rounded
// down to even numbers (4:2:0 encoders refuse odd sizes).
struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};
FrameSize session_frame_size(const CaptureFlags& flags, const ScreenMonitor& monitor);

// The program's handler of a session: holds the encoder until the session closes. Every call
// takes the handler's mutex, so frames and the close never overlap.
class CaptureHandler final : public FrameHandler {
  public:
    static Result<std::shared_ptr<CaptureHandler>> create(VideoEncoderFactory& encoders,
                                                          const VideoEncoderSettings& settings,
                                                          EncoderBehind behind);
    // Converts the picture into the encoder's input and queues it for the encoder's thread (the
    // picture's memory is free again on return), or drops it as the encoder's EncoderBehind
    // says; dropped too once the encoder was taken out.
    Result<FrameTaken> handle_capture_frame(const BgraView& picture, int64_t time_us) override;
    void end_picture_at(int64_t end_us) override;
    // Takes the encoder out and finishes the file.
    Status handle_capture_closed() override;

  private:
    std::mutex mutex_;
    std::unique_ptr<ThreadedVideoEncoder> encoder_;
};

// Shared between the owner and the capture thread: the stop flag and the wake-up for a thread
// that sleeps until its next frame is due.
struct SessionControl {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    // Frames encoded, frame times that passed while the machine was busy, and frames grabbed
    // that the encoder had no room for (see EncoderBehind).
    std::atomic<uint64_t> frames_encoded{0};
    std::atomic<uint64_t> frames_missed{0};
    std::atomic<uint64_t> frames_dropped{0};
    // The newest frame's time from the first, in microseconds; -1 before the first frame.
    std::atomic<int64_t> last_frame_us{-1};
    // Where the picture ends, from the first frame: the successor's first frame after a handover,
    // else the end of the newest frame at the frame rate; -1 while the session runs.
    std::atomic<int64_t> end_us{-1};
    // Whether the encoder wrote every frame and completed the file. A session that ended early
    // for its screen still leaves a whole file; one whose writes failed (a full disk) does not.
    std::atomic<bool> file_complete{false};
    // The newest hole in the picture longer than the options' note_holes_longer_than, up to its
    // end; written by the capture thread, read once it has ended (see newest_hole).
    std::atomic<int64_t> newest_hole_resumes_us{-1};
    std::atomic<int64_t> newest_hole_lost_us{0};

    void request_stop();
    // Whether the capture thread has ended, and with it its encoder and the encoder's memory.
    bool ended() const { return thread_ended.load(); }
    // Waits until the capture thread has ended or `until` has passed; true once it has ended.
    bool wait_ended(std::chrono::steady_clock::time_point until);
    // Called by the capture thread as it ends.
    void mark_ended();

  private:
    std::atomic<bool> thread_ended{false};
};

// What an owner holds while its session runs. Move-only; used up by stop_capture_session. A
// handle dropped without a stop stops and joins its thread, so no path leaves a thread running.
struct CaptureSessionHandle {
    std::shared_ptr<SessionControl> control;
    std::shared_ptr<FrameHandler> handler;
    std::thread thread;
    // The thread's error text once it has ended; written by the thread before it ends.
    std::shared_ptr<std::string> thread_error;
    FrameSize frame_size;
    // When the first frame was grabbed: the video's time zero, which the sound is lined up with.
    std::chrono::steady_clock::time_point first_frame_at;

    CaptureSessionHandle() = default;
    CaptureSessionHandle(CaptureSessionHandle&&) = default;
    CaptureSessionHandle& operator=(CaptureSessionHandle&&) = delete;
    ~CaptureSessionHandle();
};

// Starts the capture thread and returns once it has encoded its first frame, or its error text
// (also when no first frame came within the options' limit: the text then says what the thread
// was still doing).
Result<CaptureSessionHandle> start_capture_session(ScreenSource& screens,
                                                   VideoEncoderFactory& encoders,
                                                   const CaptureSessionOptions& options,
                                                   const CaptureFlags& flags);

// Stops the session, joins its thread and completes the file. The handle is used up.
Status stop_capture_session(CaptureSessionHandle handle);

// The frame slot (from the first frame, one per frame interval) that a frame grabbed
// `since_first` after the first one shows: the nearest slot, but never one before `earliest` (the
// slot the grab was due for), so each slot holds at most one frame. A constant-rate re-encode
// keeps frames stamped on their slots in place; one stamped between slots can be moved by a whole
// frame, and every frame after it with it.
uint64_t frame_slot(std::chrono::steady_clock::duration since_first,
                    std::chrono::steady_clock::duration interval, uint64_t earliest);
// A slot's time from the first frame, in microseconds, at the frame rate.
int64_t frame_slot_us(uint64_t slot, uint32_t frame_rate);

// The newest hole the session noted (see CaptureSessionOptions::note_holes_longer_than); none
// when there was none. Read once the capture thread has ended.
std::optional<PictureHole> newest_hole(const SessionControl& control);

// How long the picture of a session lasts: from its first frame to its end (see end_us), or to
// the end of its newest frame at the frame rate while it runs. None before the first frame.
std::optional<double> captured_seconds(const SessionControl& control, uint32_t frame_rate);

}  // namespace zorvo
