#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/result.h"
#include "platform/audio_source.h"

namespace zorvo {

// Checks that a sample format can be written at all: at least one channel and whole bytes of at
// least 8 bits per sample.
Status check_audio_format(const AudioFormat& format);

// The header bytes for a format and a data size. Integer samples with at most 2 channels and 16
// bits get the plain PCM format chunk, everything else the extensible one. A JUNK chunk keeps
// room for the 64-bit sizes, so a file whose data passes 4 GiB becomes RF64 when finalised.
std::vector<uint8_t> wav_header(const AudioFormat& format, uint64_t data_bytes);

// Writes one WAV file: header first, samples appended, the sizes brought up to date every half
// second of sound (so a process cut off leaves a file that reads to its last update) and filled
// in for good by finalize().
class WavWriter {
  public:
    static Result<std::unique_ptr<WavWriter>> create(const std::filesystem::path& path,
                                                     const AudioFormat& format);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    const AudioFormat& format() const { return format_; }
    uint64_t data_bytes() const { return data_bytes_; }
    Status write(std::span<const uint8_t> bytes);
    // Rewrites the header with the final sizes and closes the file. Called once.
    Status finalize();

  private:
    WavWriter(FILE* file, AudioFormat format) : file_(file), format_(format) {}
    Status update_header();
    FILE* file_;
    AudioFormat format_;
    uint64_t data_bytes_ = 0;
    uint64_t header_bytes_ = 0;  // the data size the header on disk tells
};

// Moves every whole frame from the front of the queue into the file, unchanged; an incomplete
// frame stays queued. Only 16- and 32-bit integers and 32-bit floats are written; anything else
// fails with "unsupported audio sample format" before writing.
Status convert_audio_samples(WavWriter& wav, std::vector<uint8_t>& queue, uint16_t frame_bytes,
                             uint16_t bits_per_sample, bool is_integer);

}  // namespace zorvo
