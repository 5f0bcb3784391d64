#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "capture/sample_clock.h"
#include "core/result.h"
#include "platform/audio_source.h"

namespace zorvo {

// The files a recording's sound is written to, in its own folder.
inline constexpr const char* kSystemSoundFile = "audio-system.wav";
inline constexpr const char* kMicrophoneSoundFile = "audio-mic.wav";

// One running audio capture: a thread and a WAV file per requested source. Every handle must be
// passed to stop_audio_capture, on failure paths too: its threads end only then.
struct AudioCapture {
    std::vector<std::thread> threads;
    std::optional<std::filesystem::path> system_path;
    std::optional<std::filesystem::path> mic_path;
    std::shared_ptr<std::atomic<bool>> keep_running = std::make_shared<std::atomic<bool>>(true);
    // When each source's samples were taken, by the sound server's timing.
    std::shared_ptr<SampleClock> system_clock = std::make_shared<SampleClock>();
    std::shared_ptr<SampleClock> mic_clock = std::make_shared<SampleClock>();
};

// Starts one thread per wanted source writing kSystemSoundFile / kMicrophoneSoundFile in the
// folder, which must exist. Does not wait for the threads.
AudioCapture start_audio_capture(AudioDevices& devices, const std::filesystem::path& folder,
                                 bool system, bool microphone);

// Ends the capture, waits for its threads and returns the WAV files that exist (system, mic).
std::pair<std::optional<std::filesystem::path>, std::optional<std::filesystem::path>>
stop_audio_capture(AudioCapture capture);

// The body of one capture thread: records the source into the WAV file until keep_running is
// cleared, then writes what is left and finalises the file (on error paths as well).
Status audio_capture_loop(AudioDevices& devices, const std::filesystem::path& wav_path,
                          AudioSourceKind source, const std::atomic<bool>& keep_running,
                          SampleClock* clock = nullptr);

}  // namespace zorvo
