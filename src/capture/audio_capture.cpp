/*
 * Records system sound and microphone into WAV files, one thread per source. start_audio_capture
 * spawns the threads, which share one stop flag. Each thread runs audio_capture_loop, which reads
 * the stream in short chunks, converts them into the WAV writer and notes timing on the source's
 * sample clock. Once the flag is cleared, the loop drains the server's backlog, flushes and
 * finalises the file. stop_audio_capture clears the flag, joins the threads and reports which
 * files exist.
 */
#include "capture/audio_capture.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "capture/wav_writer.h"
#include "core/log.h"

namespace zorvo {
namespace {

void audio_thread(AudioDevices& devices, std::filesystem::path path, AudioSourceKind source,
                  std::shared_ptr<std::atomic<bool>> keep_running,
                  std::shared_ptr<SampleClock> clock) {
    // The result is only logged, because the thread has no caller to return it to;
    // audio_capture_loop finalises the file on its error paths as well.
    auto result = audio_capture_loop(devices, path, source, *keep_running, clock.get());
    if (!result) {
        log_line(std::string(source == AudioSourceKind::System ? "[audio] system capture failed: "
                                                               : "[audio] mic capture failed: ") +
                 fmt_error(result.error()));
    }
}

// Sound the server took before the stop but had not handed over yet was heard by the user before
// stopping: it belongs in the file. A busy machine wakes the reader late and leaves much queued.
Status read_backlog(AudioStream& stream, std::vector<uint8_t>& buffer, std::vector<uint8_t>& queue,
                    WavWriter& wav, const AudioFormat& format) {
    auto latency = stream.latency();
    if (!latency || latency->count() <= 0) return {};
    // A server that tells nonsense must not hold the stop for long.
    const auto owed_time = std::min<std::chrono::microseconds>(*latency, std::chrono::seconds(2));
    const uint64_t frame_bytes = format.frame_bytes();
    // Owed bytes are the latency's worth of frames. For example, 50 ms at 48000 Hz with 4-byte
    // frames gives 50000 × 48000 / 1000000 = 2400 frames, which is 9600 bytes. The deadline allows
    // that time plus one second.
    uint64_t owed = uint64_t(owed_time.count()) * format.sample_rate / 1000000 * frame_bytes;
    const auto deadline = std::chrono::steady_clock::now() + owed_time + std::chrono::seconds(1);
    while (owed > 0 && std::chrono::steady_clock::now() < deadline) {
        // Each read asks for no more than is still owed, so the drain stops at the latency's worth
        // instead of recording on past the stop.
        auto read = stream.read(std::span(buffer).first(std::min<size_t>(buffer.size(), owed)));
        if (!read) break;  // what was read so far is kept
        owed -= std::min<uint64_t>(owed, *read);
        queue.insert(queue.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(*read));
        if (auto converted = convert_audio_samples(wav, queue, uint16_t(frame_bytes),
                                                   format.bits_per_sample, !format.is_float);
            !converted) {
            return converted;
        }
    }
    return {};
}

}  // namespace

Status audio_capture_loop(AudioDevices& devices, const std::filesystem::path& wav_path,
                          AudioSourceKind source, const std::atomic<bool>& keep_running,
                          SampleClock* clock) {
    auto stream = devices.open(source);
    if (!stream) return stream.error();
    const AudioFormat format = (*stream)->format();
    if (auto ok = check_audio_format(format); !ok) return ok.error();
    auto wav = WavWriter::create(wav_path, format);
    if (!wav) return wav.error();

    // About 10 ms a read, so a stop loses nothing but the fragment being read.
    const size_t chunk = std::max<size_t>(format.frame_bytes(),
                                          size_t(format.sample_rate / 100) * format.frame_bytes());
    // At 48000 Hz with 4-byte frames the chunk is 480 frames, or 1920 bytes; the max keeps at
    // least one frame for rates below 100 Hz.
    std::vector<uint8_t> buffer(chunk);
    std::vector<uint8_t> queue;
    const uint16_t frame_bytes = uint16_t(format.frame_bytes());
    const bool is_integer = !format.is_float;
    Status failure;
    uint64_t bytes_read = 0;
    while (keep_running.load()) {
        auto read = (*stream)->read(buffer);
        if (!read) {
            failure = read.error();
            break;
        }
        bytes_read += *read;
        if (clock != nullptr && *read > 0) {
            // The server's figure holds for the moment it is read, which a busy machine can
            // put well after the read returned.
            auto latency = (*stream)->latency();
            // bytes_read counts every byte since the stream opened, so the position handed to the
            // clock is the total number of frames delivered so far.
            clock->note_read(std::chrono::steady_clock::now(), latency, bytes_read / frame_bytes,
                             format.sample_rate);
        }
        queue.insert(queue.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(*read));
        if (auto converted = convert_audio_samples(**wav, queue, frame_bytes,
                                                   format.bits_per_sample, is_integer);
            !converted) {
            failure = converted.error();
            break;
        }
    }
    // A Status that tests true holds no error, so the backlog is read only after a clean stop. The
    // stream is released before the final conversion.
    if (failure) failure = read_backlog(**stream, buffer, queue, **wav, format);
    stream->reset();
    // After the backlog, the queue is passed to the converter once more, still only when no error
    // has occurred.
    if (failure) {
        failure =
            convert_audio_samples(**wav, queue, frame_bytes, format.bits_per_sample, is_integer);
    }
    // The file is finalised on every path, and an earlier capture error takes precedence over the
    // finalise result.
    Status finalized = (*wav)->finalize();
    if (!failure) return failure;
    return finalized;
}

AudioCapture start_audio_capture(AudioDevices& devices, const std::filesystem::path& folder,
                                 bool system, bool microphone) {
    AudioCapture capture;
    if (system) {
        capture.system_path = folder / kSystemSoundFile;
        // Each thread gets its own copy of the path and shares keep_running and its source's clock
        // through shared_ptr copies. devices is passed by reference, so it must outlive the
        // threads.
        capture.threads.emplace_back(audio_thread, std::ref(devices), *capture.system_path,
                                     AudioSourceKind::System, capture.keep_running,
                                     capture.system_clock);
    }
    if (microphone) {
        capture.mic_path = folder / kMicrophoneSoundFile;
        capture.threads.emplace_back(audio_thread, std::ref(devices), *capture.mic_path,
                                     AudioSourceKind::Microphone, capture.keep_running,
                                     capture.mic_clock);
    }
    return capture;
}

std::pair<std::optional<std::filesystem::path>, std::optional<std::filesystem::path>>
stop_audio_capture(AudioCapture capture) {
    capture.keep_running->store(false);
    for (auto& thread : capture.threads) {
        if (thread.joinable()) thread.join();
    }
    auto existing = [](const std::optional<std::filesystem::path>& path)
        -> std::optional<std::filesystem::path> {
        std::error_code ec;
        // exists is called with an error_code, so a path that cannot be checked counts as missing
        // instead of throwing.
        if (path && std::filesystem::exists(*path, ec)) return path;
        return std::nullopt;
    };
    return {existing(capture.system_path), existing(capture.mic_path)};
}

}  // namespace zorvo
