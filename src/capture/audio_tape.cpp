/*
 * Keeps a rolling in-memory recording of one sound source and cuts WAV files out of it by sample
 * position. A thread started in the constructor reads the stream and appends whole frames to
 * samples_ under mutex_. When the buffer grows too large it drops the oldest frames and advances
 * first_held_, so positions stay absolute, and each append wakes grown_. write_wav waits on grown_
 * for the wanted range, copies it out under the lock and writes the file after releasing the lock.
 * The destructor sets stop_ and joins the thread.
 */
#include "capture/audio_tape.h"

#include <algorithm>
#include <cmath>

#include "capture/wav_writer.h"
#include "core/log.h"

namespace zorvo {

// thread_ is the last member declared, so every field the thread uses is already constructed when
// it starts.
AudioTape::AudioTape(AudioDevices& devices, AudioSourceKind source, std::chrono::seconds keep)
    : keep_seconds_(keep.count()), thread_([this, &devices, source] { run(devices, source); }) {}

AudioTape::~AudioTape() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void AudioTape::run(AudioDevices& devices, AudioSourceKind source) {
    const char* tag = source == AudioSourceKind::System ? "[audio] system capture failed: "
                                                        : "[audio] mic capture failed: ";
    auto stream = devices.open(source);
    Status usable = stream ? check_audio_format((*stream)->format()) : Status(stream.error());
    if (!usable) {
        log_line(tag + fmt_error(usable.error()));
        std::lock_guard lock(mutex_);
        open_error_ = usable.error();
        ended_ = true;
        grown_.notify_all();
        return;
    }
    const AudioFormat format = (*stream)->format();
    const size_t frame_bytes = format.frame_bytes();
    {
        std::lock_guard lock(mutex_);
        format_ = format;
    }
    // About 10 ms a read, so that a stop waits for little.
    std::vector<uint8_t> buffer(
        std::max<size_t>(frame_bytes, format.sample_rate / 100 * frame_bytes));
    std::vector<uint8_t> partial;
    uint64_t bytes_read = 0;
    // Trimming starts only once the buffer is a quarter over this size, and it cuts back to this
    // size. For example, 30 s at 48000 Hz with 4-byte frames keeps 5,760,000 bytes and trims above
    // 7,200,000, so erasing happens in batches rather than on every read.
    const size_t keep_bytes = size_t(keep_seconds_) * format.sample_rate * frame_bytes;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        auto read = (*stream)->read(buffer);
        if (!read) {
            log_line(tag + fmt_error(read.error()));
            break;
        }
        if (*read == 0) continue;
        bytes_read += *read;
        clock_.note_read(Clock::now(), (*stream)->latency(), bytes_read / frame_bytes,
                         format.sample_rate);
        partial.insert(partial.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(*read));
        // Only whole frames go into samples_; the bytes of a frame split across reads wait in
        // partial for the next read.
        size_t whole = partial.size() - partial.size() % frame_bytes;
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), partial.begin(), partial.begin() + std::ptrdiff_t(whole));
        partial.erase(partial.begin(), partial.begin() + std::ptrdiff_t(whole));
        if (samples_.size() > keep_bytes + keep_bytes / 4) {
            size_t drop = samples_.size() - keep_bytes;
            drop -= drop % frame_bytes;
            samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(drop));
            first_held_ += int64_t(drop / frame_bytes);
        }
        grown_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    grown_.notify_all();
}

std::optional<AudioFormat> AudioTape::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

std::optional<int64_t> AudioTape::position_at(Clock::time_point at) const {
    return clock_.position_at(at);
}

Status AudioTape::write_wav(const std::filesystem::path& path, int64_t from, int64_t to,
                            Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    grown_.wait_until(lock, deadline, [&] {
        // Before format_ is set, samples_ is empty and the divisor falls back to 1, so nothing is
        // divided by zero.
        return ended_ ||
               first_held_ + int64_t(samples_.size() /
                                     std::max<size_t>(1, format_ ? format_->frame_bytes() : 1)) >=
                   to;
    });
    if (!format_) return open_error_ ? *open_error_ : AppError::message("no sound was captured");
    const AudioFormat format = *format_;
    const int64_t frame_bytes = format.frame_bytes();
    const int64_t held_end = first_held_ + int64_t(samples_.size()) / frame_bytes;
    // The piece spans [from, to) and starts zero-filled, and only its overlap with the held frames
    // is copied in. For example, from 100 to 200 with frames 150 to 180 held copies 30 frames at
    // offset 50. An empty or reversed range gives no samples.
    std::vector<uint8_t> piece(size_t(std::max<int64_t>(0, to - from) * frame_bytes), 0);
    int64_t copy_from = std::max(from, first_held_);
    int64_t copy_to = std::min(to, held_end);
    if (copy_to > copy_from) {
        auto begin = samples_.begin() + std::ptrdiff_t((copy_from - first_held_) * frame_bytes);
        std::copy(begin, begin + std::ptrdiff_t((copy_to - copy_from) * frame_bytes),
                  piece.begin() + std::ptrdiff_t((copy_from - from) * frame_bytes));
    }
    // The lock is released before the file is written, so disk writes do not hold up the capture
    // thread.
    lock.unlock();
    auto wav = WavWriter::create(path, format);
    if (!wav) return wav.error();
    if (auto written = (*wav)->write(piece); !written) return written;
    return (*wav)->finalize();
}

}  // namespace zorvo
