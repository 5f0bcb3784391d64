#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "capture/audio_capture.h"
#include "capture/capture_session.h"
#include "capture/desktop_capture.h"
#include "capture/region.h"

namespace zorvo {

// One running screen recording, held in the recording slot from a successful start until the
// finishing job takes it out.
struct RecordingSession {
    // The area to crop; absent for a whole-display recording.
    std::optional<Region> region;
    // The encoder's file beside the output: "zorvo-<t>.raw.mp4".
    std::filesystem::path raw_path;
    std::filesystem::path output_path;
    // The running audio capture and the private folder its WAV files go to.
    std::optional<AudioCapture> audio;
    std::optional<std::filesystem::path> audio_folder;
    // When the first frame was taken: the sound is aligned to it, and the finishing run's time
    // limit follows from it.
    std::chrono::steady_clock::time_point started;
    std::optional<CaptureSessionHandle> capture;
    uint32_t fps = 60;
    uint32_t width = 0;
    uint32_t height = 0;
    // The target output height when below the display's; 0 keeps the size.
    uint32_t scale_height = 0;
    // The recorded monitor and the desktop the region selector spanned, for the crop.
    ScreenMonitor monitor;
    BoundingBox desktop;
};

}  // namespace zorvo
