/*
 * Opens recording streams from a PulseAudio-compatible sound server. open builds a float32 stereo
 * spec with about 10 ms fragments, picks the default monitor or the default source, and has
 * PulseStream::connect create an event thread, a context and a record stream, waiting for each to
 * be ready. Server callbacks only wake whoever waits on the loop. read and latency take the same
 * loop lock, copy each server fragment into held_ and hand it out in pieces of the caller's size.
 * Destruction stops the event thread before disconnecting and freeing.
 */
#include "platform/linux/pulse_audio_devices.h"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorvo {
namespace {

// Runs on the event thread for every state change and arriving fragment, waking the
// pa_threaded_mainloop_wait in connect or read.
void signal_loop(void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// A recording stream on its own connection and event thread. The stream's timing is read
// directly, because the sound server tells the monitor of an output that renders ahead of playing
// by a negative latency (its samples are heard that much later), which a simpler client reports
// as zero.
class PulseStream final : public AudioStream {
  public:
    explicit PulseStream(AudioFormat format) : format_(format) {}
    ~PulseStream() override {
        // The event thread is stopped first so no callback runs while the stream and context are
        // torn down; each member is checked because connect can fail halfway.
        if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
        if (stream_ != nullptr) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    }

    // On any failure, whatever was already created is left for the destructor to release.
    Status connect(const std::string& server, const char* device, const char* name,
                   const pa_sample_spec& spec, const pa_buffer_attr& attributes) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return AppError::message("out of memory");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Zorvo");
        // Also refused in a child forked from a process that already used the sound server.
        if (context_ == nullptr) return AppError::message("no sound server connection can be made");
        pa_context_set_state_callback(
            context_, [](pa_context*, void* loop) { signal_loop(loop); }, loop_);
        // Held from before the event thread starts, so no state change can be signalled before the
        // wait below is reached; each wait releases the lock while blocked.
        Lock lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            return AppError::message("cannot start the sound event thread");
        }
        if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            return context_error();
        }
        // A failed or terminated state ends the wait with the server's error instead of waiting
        // forever.
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return context_error();
            pa_threaded_mainloop_wait(loop_);
        }
        stream_ = pa_stream_new(context_, name, &spec, nullptr);
        if (stream_ == nullptr) return context_error();
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* loop) { signal_loop(loop); }, loop_);
        pa_stream_set_read_callback(
            stream_, [](pa_stream*, size_t, void* loop) { signal_loop(loop); }, loop_);
        // The timing flags keep the stream's timing information updated, which latency() reads
        // back.
        auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(stream_, device, &attributes, flags) < 0) {
            return context_error();
        }
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return context_error();
            pa_threaded_mainloop_wait(loop_);
        }
        return {};
    }

    AudioFormat format() const override { return format_; }

    // Blocks until the whole span is filled, taking leftover bytes from held_ first. With
    // 3840-byte fragments and a 4096-byte span, one fragment is copied whole, then 256 bytes of
    // the next, leaving 3584 held for the next call.
    Result<size_t> read(std::span<uint8_t> into) override {
        Lock lock(loop_);
        size_t filled = 0;
        while (filled < into.size()) {
            if (held_at_ < held_.size()) {
                size_t n = std::min(into.size() - filled, held_.size() - held_at_);
                std::memcpy(into.data() + filled, held_.data() + held_at_, n);
                filled += n;
                held_at_ += n;
                continue;
            }
            if (!alive()) return read_error();
            const void* data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream_, &data, &length) < 0) return read_error();
            // Nothing is queued yet; the wait gives up the lock until the read callback signals.
            if (length == 0) {
                pa_threaded_mainloop_wait(loop_);
                continue;
            }
            // A hole in the server's queue is kept as silence, so positions stay times.
            if (data == nullptr) {
                held_.assign(length, 0);
            } else {
                const auto* bytes = static_cast<const uint8_t*>(data);
                held_.assign(bytes, bytes + length);
            }
            held_at_ = 0;
            // The fragment was copied into held_, so it can be released from the server's queue.
            pa_stream_drop(stream_);
        }
        return filled;
    }

    std::optional<std::chrono::microseconds> latency() override {
        Lock lock(loop_);
        pa_usec_t usec = 0;
        int negative = 0;
        if (!alive() || pa_stream_get_latency(stream_, &usec, &negative) < 0) return std::nullopt;
        // The server counts from the first sample not yet taken from it; what this side holds
        // back was taken before that.
        int64_t held =
            int64_t(pa_bytes_to_usec(held_.size() - held_at_, pa_stream_get_sample_spec(stream_)));
        // A negative server latency of 20000 µs with 3584 bytes held (448 frames at 48 kHz, 9333
        // µs) gives -10667 µs.
        int64_t us = (negative != 0 ? -int64_t(usec) : int64_t(usec)) + held;
        return std::chrono::microseconds(us);
    }

  private:
    class Lock {
      public:
        explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Both the context and the stream must still be usable; otherwise read and latency would wait
    // on a connection that can no longer deliver.
    bool alive() const {
        return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
    }
    AppError context_error() const {
        return AppError::message(pa_strerror(pa_context_errno(context_)));
    }
    AppError read_error() const {
        return AppError::message(std::string("PulseAudio read failed: ") +
                                 pa_strerror(pa_context_errno(context_)));
    }

    AudioFormat format_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // The rest of the last fragment taken from the server, not yet read.
    std::vector<uint8_t> held_;
    size_t held_at_ = 0;
};

}  // namespace

PulseAudioDevices::PulseAudioDevices(std::string server) : server_(std::move(server)) {}

Result<std::unique_ptr<AudioStream>> PulseAudioDevices::open(AudioSourceKind kind) {
    AudioFormat format;  // float32, stereo, 48 kHz
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = format.sample_rate;
    spec.channels = uint8_t(format.channels);
    pa_buffer_attr attributes;
    // uint32_t(-1) leaves each of these sizes to the server.
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    // For the float32 stereo default, this is 480 frames of 8 bytes, which is 3840 bytes (10 ms).
    attributes.fragsize = format.sample_rate / 100 * format.frame_bytes();
    const bool system = kind == AudioSourceKind::System;
    auto stream = std::make_unique<PulseStream>(format);
    // The server resolves these special names to its current default monitor and default source.
    if (auto connected = stream->connect(server_, system ? "@DEFAULT_MONITOR@" : "@DEFAULT_SOURCE@",
                                         system ? "System sound" : "Microphone", spec, attributes);
        !connected) {
        return AppError::message(std::string("cannot open ") +
                                 (system ? "the system sound" : "the microphone") + ": " +
                                 fmt_error(connected.error()));
    }
    return std::unique_ptr<AudioStream>(std::move(stream));
}

}  // namespace zorvo
