/*
 * Checks wav_header byte by byte for its plain PCM, WAVE_FORMAT_EXTENSIBLE and RF64 layouts. It
 * then checks WavWriter creating, writing, keeping its on-disk header current and finalising, and
 * convert_audio_samples taking whole frames from a byte queue. The helpers read little-endian
 * fields and four-byte chunk tags from a byte vector. The header is compared against wav_header
 * output computed for the same format and size.
 */
#include "capture/wav_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

// Reads a little-endian value. The top byte is widened first so that shifting it by 24 stays
// unsigned.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
std::string tag_at(const std::vector<uint8_t>& b, size_t at) {
    // Reads a four-character chunk tag such as "RIFF" or "fmt ".
    return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + 4);
}

std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Header layout: RIFF(12) JUNK/ds64(8+28) fmt(8+16|40) data(8).
constexpr size_t kFmtAt = 12 + 36;

TEST(WavHeader, PlainPcmForStereo16Bit) {
    // The format is stereo at 48000 Hz with 16-bit samples, and the header is for 1000 data bytes.
    auto h = wav_header({2, 48000, 16, false}, 1000);
    // 48 + 8 + 16 + 8 = 80 bytes: a 16-byte fmt body.
    ASSERT_EQ(h.size(), kFmtAt + 8 + 16 + 8);
    EXPECT_EQ(tag_at(h, 0), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 72 header bytes plus 1000 data bytes
    // gives 1072.
    EXPECT_EQ(u32_at(h, 4), h.size() - 8 + 1000);
    EXPECT_EQ(tag_at(h, 8), "WAVE");
    EXPECT_EQ(tag_at(h, 12), "JUNK");
    EXPECT_EQ(tag_at(h, kFmtAt), "fmt ");
    EXPECT_EQ(u32_at(h, kFmtAt + 4), 16u);
    EXPECT_EQ(u16_at(h, kFmtAt + 8), 1);   // PCM
    EXPECT_EQ(u16_at(h, kFmtAt + 10), 2);  // channels
    EXPECT_EQ(u32_at(h, kFmtAt + 12), 48000u);
    // 48000 × 2 channels × 2 bytes = 192000 bytes a second; one frame is 2 × 2 = 4 bytes.
    EXPECT_EQ(u32_at(h, kFmtAt + 16), 192000u);  // bytes a second
    EXPECT_EQ(u16_at(h, kFmtAt + 20), 4);        // block align
    EXPECT_EQ(u16_at(h, kFmtAt + 22), 16);
    EXPECT_EQ(tag_at(h, kFmtAt + 24), "data");
    EXPECT_EQ(u32_at(h, kFmtAt + 28), 1000u);
}

// Six channels, and 32-bit float stereo, both take the extensible fmt chunk. Their masks are the
// six and two lowest speaker bits, with subformat 1 for PCM and 3 for float.
TEST(WavHeader, ExtensibleForManyChannelsAndFloat) {
    struct Case {
        AudioFormat format;
        uint32_t mask;
        uint16_t subformat;
    } cases[] = {{{6, 48000, 16, false}, 0x3F, 1}, {{2, 44100, 32, true}, 0x3, 3}};
    for (const auto& c : cases) {
        auto h = wav_header(c.format, 0);
        // The extensible fmt body is 40 bytes, so the header is 48 + 8 + 40 + 8 = 104 bytes.
        ASSERT_EQ(h.size(), kFmtAt + 8 + 40 + 8);
        EXPECT_EQ(u32_at(h, kFmtAt + 4), 40u);
        EXPECT_EQ(u16_at(h, kFmtAt + 8), 0xFFFE);
        // 22 extra bytes follow: valid bits, channel mask and the 16-byte subformat GUID.
        EXPECT_EQ(u16_at(h, kFmtAt + 24), 22);                        // cbSize
        EXPECT_EQ(u16_at(h, kFmtAt + 26), c.format.bits_per_sample);  // valid bits
        EXPECT_EQ(u32_at(h, kFmtAt + 28), c.mask);
        EXPECT_EQ(u16_at(h, kFmtAt + 32), c.subformat);
        EXPECT_EQ(h[kFmtAt + 43], 0xAA);  // inside the GUID tail 80 00 00 AA
    }
}

// 5,000,000,000 bytes does not fit the 32-bit size fields, so the header switches to RF64.
TEST(WavHeader, BecomesRf64PastFourGigabytes) {
    const uint64_t data = 5'000'000'000ULL;
    auto h = wav_header({2, 48000, 32, true}, data);
    EXPECT_EQ(tag_at(h, 0), "RF64");
    EXPECT_EQ(u32_at(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(tag_at(h, 12), "ds64");
    // The ds64 chunk holds the RIFF size, data size and frame count as 64-bit values, each read as
    // low and high halves.
    uint64_t riff = u32_at(h, 20) | (uint64_t(u32_at(h, 24)) << 32);
    uint64_t data64 = u32_at(h, 28) | (uint64_t(u32_at(h, 32)) << 32);
    uint64_t frames = u32_at(h, 36) | (uint64_t(u32_at(h, 40)) << 32);
    EXPECT_EQ(riff, h.size() - 8 + data);
    EXPECT_EQ(data64, data);
    // A stereo 32-bit frame is 8 bytes: 5e9 / 8 = 625,000,000 frames.
    EXPECT_EQ(frames, data / 8);
    // The data chunk's own 32-bit size is also set to 0xFFFFFFFF.
    EXPECT_EQ(u32_at(h, h.size() - 4), 0xFFFFFFFFu);
}

TEST(WavWriter, FinalisedFileHoldsSamplesAndSizes) {
    testing::TempDir dir;
    auto wav = WavWriter::create(dir / "a.wav", {1, 8000, 16, false});
    ASSERT_TRUE(wav.ok());
    std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE((*wav)->write(samples).ok());
    ASSERT_TRUE((*wav)->finalize().ok());
    auto bytes = read_all(dir / "a.wav");
    auto header = wav_header({1, 8000, 16, false}, 6);
    ASSERT_EQ(bytes.size(), header.size() + 6);
    // After finalize, the file is exactly the header for 6 data bytes followed by the samples.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(bytes.back(), 6);
}

TEST(WavWriter, HeaderOnDiskKeepsUpWithTheSamplesWhileWriting) {
    // A process killed mid-recording never finalises: the header on disk must already tell
    // (nearly) all the sound written, in whole frames and an even size that lies within the file.
    struct Case {
        AudioFormat format;
        size_t frames_a_write;  // odd counts make odd byte sizes for 1- and 3-byte frames
    } cases[] = {
        {{2, 48000, 32, true}, 480}, {{1, 8000, 8, false}, 81}, {{1, 8000, 24, false}, 81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.bits_per_sample);
        testing::TempDir dir;
        auto wav = WavWriter::create(dir / "a.wav", c.format);
        ASSERT_TRUE(wav.ok());
        const size_t header_size = wav_header(c.format, 0).size();
        // Half a second of bytes; for example, 48000 × 8 / 2 = 192000 for 32-bit stereo.
        const uint64_t half_second = uint64_t(c.format.sample_rate) * c.format.frame_bytes() / 2;
        std::vector<uint8_t> chunk(c.frames_a_write * c.format.frame_bytes(), 7);
        uint64_t written = 0;
        // The loop writes one and a half seconds, rereading the file after each write.
        while (written < 3 * half_second) {
            ASSERT_TRUE((*wav)->write(chunk).ok());
            written += chunk.size();
            auto bytes = read_all(dir / "a.wav");
            ASSERT_GE(bytes.size(), header_size);
            // The data size is the last 4 bytes of the header.
            uint64_t told = u32_at(bytes, header_size - 4);
            auto expected = wav_header(c.format, told);
            // The whole header must match one built for that size, so the RIFF size agrees with
            // the data size.
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
            EXPECT_EQ(told % c.format.frame_bytes(), 0u);
            EXPECT_EQ(told % 2, 0u);
            EXPECT_LE(told, bytes.size() - header_size);
            // The size on disk may lag the bytes written by at most half a second, one chunk and
            // two frames.
            EXPECT_GE(told + half_second + chunk.size() + 2 * c.format.frame_bytes(), written)
                << written;
        }
        ASSERT_TRUE((*wav)->finalize().ok());
    }
}

TEST(WavWriter, RefusesImpossibleFormatsAtSetUp) {
    testing::TempDir dir;
    // Zero channels, 4-bit samples, 12-bit samples and a zero rate are all refused.
    for (AudioFormat f : {AudioFormat{0, 48000, 16, false}, AudioFormat{2, 48000, 4, false},
                          AudioFormat{2, 48000, 12, false}, AudioFormat{2, 0, 16, false}}) {
        EXPECT_FALSE(WavWriter::create(dir / "x.wav", f).ok());
    }
    // A refused format must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

TEST(ConvertAudioSamples, WritesWholeFramesAndKeepsThePartOne) {
    testing::TempDir dir;
    auto wav = WavWriter::create(dir / "a.wav", {2, 48000, 16, false});
    ASSERT_TRUE(wav.ok());
    std::vector<uint8_t> queue = {1, 2, 3, 4, 5, 6, 7};
    // Seven bytes with 4-byte frames: one frame (4 bytes) is written and the 3 leftover bytes stay
    // queued.
    ASSERT_TRUE(convert_audio_samples(**wav, queue, 4, 16, true).ok());
    EXPECT_EQ((*wav)->data_bytes(), 4u);
    EXPECT_EQ(queue, (std::vector<uint8_t>{5, 6, 7}));

    // 24-bit samples are refused and nothing is written.
    std::vector<uint8_t> packed(12, 1);
    auto refused = convert_audio_samples(**wav, packed, 6, 24, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "unsupported audio sample format");
    // A refused call leaves the data size at the 4 bytes written earlier.
    EXPECT_EQ((*wav)->data_bytes(), 4u);
    // A frame size of 0 never loops or divides by zero.
    EXPECT_FALSE(convert_audio_samples(**wav, packed, 0, 16, true).ok());
}

}  // namespace
}  // namespace zorvo
