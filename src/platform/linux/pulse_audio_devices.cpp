#include "platform/linux/pulse_audio_devices.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace zorvo {
namespace {

class PulseStream final : public AudioStream {
  public:
    PulseStream(pa_simple* stream, AudioFormat format) : stream_(stream), format_(format) {}
    ~PulseStream() override { pa_simple_free(stream_); }

    AudioFormat format() const override { return format_; }

    Result<size_t> read(std::span<uint8_t> into) override {
        int error = 0;
        if (pa_simple_read(stream_, into.data(), into.size(), &error) < 0) {
            return AppError::message(std::string("PulseAudio read failed: ") + pa_strerror(error));
        }
        return into.size();
    }

    std::optional<std::chrono::microseconds> latency() override {
        int error = 0;
        pa_usec_t usec = pa_simple_get_latency(stream_, &error);
        if (usec == pa_usec_t(-1)) return std::nullopt;
        return std::chrono::microseconds(usec);
    }

  private:
    pa_simple* stream_;
    AudioFormat format_;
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
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = format.sample_rate / 100 * format.frame_bytes();
    const char* device = kind == AudioSourceKind::System ? "@DEFAULT_MONITOR@" : "@DEFAULT_SOURCE@";
    int error = 0;
    pa_simple* stream =
        pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "Zorvo", PA_STREAM_RECORD,
                      device, kind == AudioSourceKind::System ? "System sound" : "Microphone",
                      &spec, nullptr, &attributes, &error);
    if (stream == nullptr) {
        return AppError::message(
            std::string("cannot open ") +
            (kind == AudioSourceKind::System ? "the system sound" : "the microphone") + ": " +
            pa_strerror(error));
    }
    return std::unique_ptr<AudioStream>(std::make_unique<PulseStream>(stream, format));
}

}  // namespace zorvo
