#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/sample_clock.h"
#include "core/result.h"
#include "media/ffmpeg_runner.h"

namespace zorvo {

// The sound of a recording or segment: up to two WAV files, and how many seconds their first
// sample came before the video's first frame (negative: after it).
struct RecordedAudio {
    std::optional<std::filesystem::path> system;
    std::optional<std::filesystem::path> microphone;
    double lead_sec = 0;
    // The picture's length when known: the sound is then cut or padded to exactly this long.
    // Otherwise it is padded and the mux ends with the picture, which ffmpeg does only roughly.
    std::optional<double> video_sec;
    // The microphone's own lead when it differs from the system sound's (each source has its
    // own stream and timing); lead_sec otherwise.
    std::optional<double> microphone_lead_sec;
    bool any() const { return system.has_value() || microphone.has_value(); }
};

// Seconds of sound a WAV file holds (RIFF or RF64, any sample format); none when unreadable.
std::optional<double> wav_seconds(const std::filesystem::path& wav);

// The sound's lead over the picture, told from the end, which is exact: the capture was stopped
// at `audio_stopped` and holds `audio_seconds`, so its first sample is that much earlier; the
// first frame came at `video_started`. A sound source that connects slowly thus starts late
// rather than shifting the whole track.
double audio_lead(std::chrono::steady_clock::time_point video_started,
                  std::chrono::steady_clock::time_point audio_stopped, double audio_seconds);

// The sound's codec in the joined file: AAC at 192 kbit/s, or lossless ALAC for buffer segments,
// which a clip joins without the gaps and overlaps that a lossy codec's frames leave at each join.
enum class MuxedSound { Aac, Alac };

// Fills the leads of `audio` for a capture whose first frame came at `first_frame` and whose
// sound was stopped at `audio_stopped`: by each source's sample clock, which follows the sound
// server's own timing, or else from the WAV's length told from the end (audio_lead).
void place_sound(RecordedAudio& audio, const SampleClock* system_clock,
                 const SampleClock* mic_clock, std::chrono::steady_clock::time_point first_frame,
                 std::chrono::steady_clock::time_point audio_stopped);

// Joins a video with its sound, the video stream copied: sound recorded before the first frame is
// cut, sound that started after it is delayed by silence, both tracks are mixed, and the sound is
// padded to the picture's end, so the picture keeps its full length. Segments joined later need
// the sound to end with the picture: a longer track would leave a hole in the picture at the
// join. The sound is 48 kHz stereo AAC. With no WAV at all a silent track takes its place, so
// that segments joined later share one layout.
std::vector<std::string> aligned_mux_args(const std::filesystem::path& video,
                                          const RecordedAudio& audio,
                                          const std::filesystem::path& intermediate,
                                          MuxedSound codec = MuxedSound::Aac);

// Runs aligned_mux_args into temp_output_path(output) and moves the result onto output.
Status mux_aligned(const FfmpegContext& ffmpeg, const std::filesystem::path& video,
                   const RecordedAudio& audio, const std::filesystem::path& output,
                   const FfmpegRunOptions& options = {}, MuxedSound codec = MuxedSound::Aac);

// Seconds as ffmpeg reads them, to the microsecond ("0.125000").
std::string seconds_text(double seconds);

}  // namespace zorvo
