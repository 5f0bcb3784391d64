#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture/sample_clock.h"
#include "core/result.h"
#include "platform/audio_source.h"

namespace zorvo {

// One sound source recorded without a break for as long as the tape runs, kept in memory for the
// last `keep` of it, and cut into WAV files at sample positions: consecutive pieces cut at the
// same position follow each other sample for sample.
class AudioTape {
  public:
    using Clock = std::chrono::steady_clock;
    AudioTape(AudioDevices& devices, AudioSourceKind source,
              std::chrono::seconds keep = std::chrono::seconds(30));
    ~AudioTape();
    AudioTape(const AudioTape&) = delete;
    AudioTape& operator=(const AudioTape&) = delete;

    // The position of the sample taken at `at`, by the sound server's timing; none before the
    // source has delivered anything.
    std::optional<int64_t> position_at(Clock::time_point at) const;
    // Waits, until the deadline at most, for the source to pass `to`, then writes the samples
    // [from, to) into a WAV file; what the tape no longer or never held is silence. Fails when the
    // source could not be opened at all.
    Status write_wav(const std::filesystem::path& path, int64_t from, int64_t to,
                     Clock::time_point deadline);
    std::optional<AudioFormat> format() const;

  private:
    void run(AudioDevices& devices, AudioSourceKind source);

    const int64_t keep_seconds_;
    mutable std::mutex mutex_;
    std::condition_variable grown_;
    std::optional<AudioFormat> format_;
    std::optional<AppError> open_error_;
    bool ended_ = false;
    bool stop_ = false;
    std::deque<uint8_t> samples_;  // whole sample frames
    int64_t first_held_ = 0;       // the position of the first frame in samples_
    SampleClock clock_;
    std::thread thread_;
};

}  // namespace zorvo
