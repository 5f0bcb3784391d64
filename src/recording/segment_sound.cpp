#include "recording/segment_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "media/ffmpeg_runner.h"

namespace zorvo {
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// A picture's end is kept to the microsecond (SessionControl::end_us), so where a successor took
// the picture over, its first frame lies within a microsecond of the predecessor's end as read
// back; pictures that meet this closely meet well within one sample of sound.
constexpr std::chrono::microseconds kPicturesMeetWithin{2};

// A segment's sound on a tape, [from, to): from where its predecessor's ended when the two meet,
// else from the sample taken with its first frame, and as long as its picture. Should the tape's
// clock have drifted more than 10 ms from that end, the end follows the clock.
std::optional<std::pair<int64_t, int64_t>> sound_span(const AudioTape& tape,
                                                      std::optional<int64_t> previous_end,
                                                      bool joins, steady::time_point start,
                                                      double seconds) {
    auto format = tape.format();
    auto from = tape.position_at(start);
    if (!format || !from) return std::nullopt;
    if (joins && previous_end) from = *previous_end;
    int64_t to = *from + int64_t(std::llround(seconds * format->sample_rate));
    auto length =
        std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
    if (auto true_end = tape.position_at(start + length);
        true_end && std::llabs(*true_end - to) > int64_t(format->sample_rate / 100)) {
        to = std::max(*from, *true_end);
    }
    return std::make_pair(*from, to);
}

}  // namespace

bool sound_joins(const SoundCursor& cursor, steady::time_point start) {
    if (!cursor.end) return false;
    auto apart = start > *cursor.end ? start - *cursor.end : *cursor.end - start;
    return apart <= kPicturesMeetWithin;
}

void cut_segment_sound(const RunSound& sound, const SoundCursor& cursor, bool joins,
                       steady::time_point start, double seconds, const fs::path& folder,
                       RecordedAudio& audio, SoundCursor& next) {
    // The tape has the segment's last sample once the server's latency has passed.
    auto deadline = steady::now() + std::chrono::seconds(2);
    auto cut = [&](AudioTape* tape, std::optional<int64_t> previous, const char* name,
                   std::optional<int64_t>& cut_end) -> std::optional<fs::path> {
        if (tape == nullptr) return std::nullopt;
        auto span = sound_span(*tape, previous, joins, start, seconds);
        if (!span) return std::nullopt;
        fs::path wav = folder / name;
        if (!tape->write_wav(wav, span->first, span->second, deadline)) return std::nullopt;
        cut_end = span->second;
        if (auto format = tape->format()) {
            audio.video_sec = double(span->second - span->first) / format->sample_rate;
        }
        return wav;
    };
    audio.system = cut(sound.system.get(), cursor.system, "audio-system.wav", next.system);
    audio.microphone =
        cut(sound.microphone.get(), cursor.microphone, "audio-mic.wav", next.microphone);
}

void mux_segment_sound(AppHandle& app, const fs::path& segment, const RecordedAudio& audio) {
    std::error_code ec;
    fs::path video = segment;
    video.replace_extension("video.mp4");
    fs::rename(segment, video, ec);
    if (ec) return;
    FfmpegContext ffmpeg = ffmpeg_context(app);
    FfmpegRunOptions run;
    run.time_limit = std::chrono::seconds(60);
    Status muxed = mux_aligned(ffmpeg, video, audio, segment, run, MuxedSound::Alac);
    // A segment whose sound could not be muxed still gets a (silent) sound track, so that every
    // segment has the same layout and a joined clip keeps its sound.
    if (!muxed && audio.any()) {
        RecordedAudio silent;
        silent.video_sec = audio.video_sec;
        muxed = mux_aligned(ffmpeg, video, silent, segment, run, MuxedSound::Alac);
    }
    if (muxed) {
        fs::remove(video, ec);
    } else {
        // A mux that failed on a full disk leaves part of its output, which nothing reads.
        fs::remove(temp_output_path(segment), ec);
        fs::rename(video, segment, ec);
    }
}

}  // namespace zorvo
