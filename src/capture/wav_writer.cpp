/*
 * Writes WAV files whose header is rewritten as data grows, switching to RF64 form once sizes pass
 * 32 bits. wav_header builds the whole header for a given data size. Its length depends only on
 * the format, so rewriting it at offset 0 never moves the samples. WavWriter::create writes a
 * zero-size header, write appends samples and rewrites the header after each half second of new
 * audio, and finalize pads, writes the final header and closes. convert_audio_samples passes whole
 * frames from a byte queue to a writer.
 */
#include "capture/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace zorvo {
namespace {

// The JUNK chunk reserves exactly the ds64 body (riff size 8, data size 8, sample count 8, table
// length 4), so the same layout serves both forms.
constexpr uint32_t kJunkBytes = 28;  // the size of a ds64 chunk body without a table
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// Values go out least significant byte first.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_tag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// Integer PCM with at most 2 channels and 16 bits gets the 16-byte fmt chunk; anything else uses
// the 40-byte extensible form (0xFFFE).
bool plain_pcm(const AudioFormat& f) {
    return !f.is_float && f.channels <= 2 && f.bits_per_sample <= 16;
}

}  // namespace

Status check_audio_format(const AudioFormat& format) {
    // Refuses zero channels, a zero rate, or a bit depth that is not whole bytes, such as 4 or 12.
    if (format.channels == 0 || format.bits_per_sample < 8 || format.bits_per_sample % 8 != 0 ||
        format.sample_rate == 0) {
        return AppError::message("unsupported audio format (" + std::to_string(format.channels) +
                                 " channels, " + std::to_string(format.bits_per_sample) +
                                 " bits, " + std::to_string(format.sample_rate) + " Hz)");
    }
    return {};
}

std::vector<uint8_t> wav_header(const AudioFormat& format, uint64_t data_bytes) {
    const bool extensible = !plain_pcm(format);
    const uint32_t fmt_bytes = extensible ? 40 : 16;
    // Counts the WAVE tag, the JUNK/ds64 chunk, the fmt chunk, the data chunk header, the data and
    // its pad byte; for example, 16-bit stereo with 1000 data bytes gives 4 + 36 + 24 + 8 + 1000 =
    // 1072.
    const uint64_t riff_bytes =
        4 + (8 + kJunkBytes) + (8 + fmt_bytes) + 8 + data_bytes + (data_bytes & 1);
    // In RF64 form the 32-bit size fields hold 0xFFFFFFFF and the real sizes go in ds64.
    const bool rf64 = riff_bytes > kMax32;
    const uint16_t block_align = uint16_t(format.channels * (format.bits_per_sample / 8));

    std::vector<uint8_t> out;
    put_tag(out, rf64 ? "RF64" : "RIFF");
    put32(out, rf64 ? uint32_t(kMax32) : uint32_t(riff_bytes));
    put_tag(out, "WAVE");
    put_tag(out, rf64 ? "ds64" : "JUNK");
    put32(out, kJunkBytes);
    if (rf64) {
        put64(out, riff_bytes);
        put64(out, data_bytes);
        // The sample count is in frames; for example, 4000 bytes of 4-byte frames give 1000.
        put64(out, block_align ? data_bytes / block_align : 0);
        put32(out, 0);
    } else {
        out.insert(out.end(), kJunkBytes, 0);
    }
    put_tag(out, "fmt ");
    put32(out, fmt_bytes);
    put16(out, extensible ? 0xFFFE : 1);
    put16(out, format.channels);
    put32(out, format.sample_rate);
    // Byte rate; for example, 48000 Hz × 4-byte frames = 192000.
    put32(out, format.sample_rate * block_align);
    put16(out, block_align);
    put16(out, format.bits_per_sample);
    if (extensible) {
        put16(out, 22);
        put16(out, format.bits_per_sample);  // valid bits
        // One mask bit per channel, capped at 18 bits; for example, 6 channels give 0x3F.
        uint32_t mask = format.channels >= 18 ? 0x3FFFFu : ((1u << format.channels) - 1);
        put32(out, mask);
        // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: {0000000X-0000-0010-8000-00aa00389b71}
        put16(out, format.is_float ? 3 : 1);
        const uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), std::begin(tail), std::end(tail));
    }
    put_tag(out, "data");
    put32(out, rf64 ? uint32_t(kMax32) : uint32_t(data_bytes));
    return out;
}

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::filesystem::path& path,
                                                     const AudioFormat& format) {
    if (auto ok = check_audio_format(format); !ok) return ok.error();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return error_from_errno(errno);
    // The writer owns the file before the header is written, so an error return closes it through
    // the destructor.
    std::unique_ptr<WavWriter> writer(new WavWriter(file, format));
    auto header = wav_header(format, 0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
        std::fflush(file) != 0) {
        return error_from_errno(errno);
    }
    return writer;
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) (void)finalize();
}

Status WavWriter::write(std::span<const uint8_t> bytes) {
    if (file_ == nullptr) return AppError::message("the WAV file is already closed");
    if (bytes.empty()) return {};
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return error_from_errno(errno);
    }
    data_bytes_ += bytes.size();
    // For example, 48000 Hz with 4-byte frames rewrites the header after every 96000 new bytes.
    uint64_t half_second = uint64_t(format_.sample_rate) * format_.frame_bytes() / 2;
    if (data_bytes_ - header_bytes_ >= half_second) return update_header();
    return {};
}

Status WavWriter::update_header() {
    // Whole frames of an even size, so the header never counts a half-written frame or the pad
    // byte that only finalize() adds.
    const uint64_t frame = format_.frame_bytes();
    // For example, 3-byte frames with 10 data bytes: 9 is whole frames, but odd, so 6 is told.
    uint64_t told = data_bytes_ - data_bytes_ % frame;
    if (told % 2 == 1) told -= frame;
    auto header = wav_header(format_, told);
    // The samples go to the file before the header that counts them.
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
        std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) {
        return error_from_errno(errno);
    }
    // Tracks the data size at the last rewrite, not the size the header told, so the half-second
    // interval counts from here.
    header_bytes_ = data_bytes_;
    return {};
}

Status WavWriter::finalize() {
    if (file_ == nullptr) return AppError::message("the WAV file is already closed");
    FILE* file = file_;
    // Cleared first so the destructor and later calls see the file as closed even when a step
    // below fails.
    file_ = nullptr;
    Status status;
    // RIFF chunks are padded to an even length.
    if (data_bytes_ % 2 == 1 && std::fputc(0, file) == EOF) status = error_from_errno(errno);
    auto header = wav_header(format_, data_bytes_);
    if (status && (std::fseek(file, 0, SEEK_SET) != 0 ||
                   std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
                   std::fflush(file) != 0)) {
        status = error_from_errno(errno);
    }
    // The file is always closed; a close error is reported only when nothing earlier failed.
    if (std::fclose(file) != 0 && status) status = error_from_errno(errno);
    return status;
}

Status convert_audio_samples(WavWriter& wav, std::vector<uint8_t>& queue, uint16_t frame_bytes,
                             uint16_t bits_per_sample, bool is_integer) {
    if (frame_bytes == 0) return AppError::message("unsupported audio sample format");
    // A partial trailing frame stays queued for the next call; for example, 10 bytes of 4-byte
    // frames write 8 and keep 2.
    size_t usable = queue.size() - queue.size() % frame_bytes;
    if (usable == 0) return {};
    // Only 16- or 32-bit integer and 32-bit float samples are accepted.
    bool supported = (is_integer && (bits_per_sample == 16 || bits_per_sample == 32)) ||
                     (!is_integer && bits_per_sample == 32);
    if (!supported) return AppError::message("unsupported audio sample format");
    // Samples are little-endian on every platform we build for, so they go out as they came.
    Status status = wav.write(std::span<const uint8_t>(queue.data(), usable));
    // The written bytes leave the queue even when the write failed.
    queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(usable));
    return status;
}

}  // namespace zorvo
