#pragma once

#include <chrono>
#include <functional>

#include "capture/capture_session.h"
#include "core/result.h"
#include "platform/audio_source.h"
#include "platform/screen_source.h"
#include "platform/thread_priorities.h"
#include "platform/video_encoder.h"

namespace zorvo {

struct AppHandle;
struct Region;

// Starts an area recording of the region; the screen recorder installs itself here.
using BeginRecordingFn = std::function<Status(AppHandle&, const Region&)>;

// What the capture engine needs from the platform, plus the recorder's entry point for the region
// selector's record mode.
struct CaptureServices {
    ScreenSource& screens;
    VideoEncoderFactory& encoders;
    AudioDevices& audio;
    BeginRecordingFn begin_recording = [](AppHandle&, const Region&) -> Status {
        return AppError::message("screen recording is not available in this build");
    };
    // The pause after hiding our windows, so the display shows the desktop without them.
    std::chrono::milliseconds hide_settle{60};
    // How long a recording's start waits for its first frame, and how often meanwhile it logs
    // what holds it up. Generous: a busy machine takes seconds to make an encoder and grab.
    std::chrono::milliseconds recording_first_frame_limit{20000};
    std::chrono::milliseconds recording_first_frame_report = kFirstFrameReportPeriod;
    // Raises the threads of the replay buffer and of each recording; none: they keep the
    // program's priority.
    ThreadPriorities* priorities = nullptr;
};

}  // namespace zorvo
