#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/result.h"

namespace zorvo {

enum class AudioSourceKind { System, Microphone };

// Interleaved little-endian samples.
struct AudioFormat {
    uint16_t channels = 2;
    uint32_t sample_rate = 48000;
    uint16_t bits_per_sample = 32;
    bool is_float = true;

    uint32_t frame_bytes() const { return uint32_t(channels) * (bits_per_sample / 8u); }
};

// A running recording stream from one sound source.
class AudioStream {
  public:
    virtual ~AudioStream() = default;
    virtual AudioFormat format() const = 0;
    // Blocks for at most a few tens of milliseconds; returns the bytes read (0 is allowed).
    virtual Result<size_t> read(std::span<uint8_t> into) = 0;
    // How long ago the sample after the last one read was taken, as the sound server tells it
    // (negative: it is taken, or heard, that much later, as with the monitor of a sound output
    // that renders ahead of playing); none when the source cannot tell.
    virtual std::optional<std::chrono::microseconds> latency() { return std::nullopt; }
};

class AudioDevices {
  public:
    virtual ~AudioDevices() = default;
    // System sound: the default output's monitor; microphone: the default input.
    virtual Result<std::unique_ptr<AudioStream>> open(AudioSourceKind kind) = 0;
};

}  // namespace zorvo
