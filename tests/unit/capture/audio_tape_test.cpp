/*
 * Tests AudioTape and FrameHandover. AudioTape records one audio source and writes WAV pieces
 * between two sample positions. Pieces cut at shared positions must join without losing or
 * repeating a sample, and positions the source never delivered must come out as zero samples.
 * FrameHandover splits frames between a capture and its successor by grab time: once a successor
 * starts at a cut, the predecessor keeps only frames grabbed before it.
 */
#include "capture/audio_tape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "capture/capture_session.h"
#include "capture/wav_writer.h"
#include "support/capture_fakes.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioDevices;

// The samples of a mono 32-bit WAV file written by the tape.
std::vector<int32_t> wav_samples(const std::filesystem::path& path, const AudioFormat& format) {
    // The header length is taken from wav_header for 0 data bytes, so this assumes it does not
    // depend on the data size. Trailing bytes short of 4 are dropped.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    size_t header = wav_header(format, 0).size();
    std::vector<int32_t> samples((bytes.size() - header) / 4);
    std::memcpy(samples.data(), bytes.data() + header, samples.size() * 4);
    return samples;
}

TEST(AudioTape, PiecesCutAtTheSamePositionFollowEachOtherSampleForSample) {
    FakeAudioDevices devices;
    devices.format = AudioFormat{1, 48000, 32, false};
    // Samples numbered 1 to 1000, in reads of uneven sizes.
    std::vector<int32_t> numbered(1000);
    for (size_t i = 0; i < numbered.size(); ++i) numbered[i] = int32_t(i + 1);
    for (size_t from = 0; from < numbered.size();) {
        // Read sizes vary as 37 + from % 200. The first chunk holds 37 samples and the next 74, so
        // chunk ends rarely meet the cuts.
        size_t count = std::min<size_t>(numbered.size() - from, 37 + from % 200);
        std::vector<uint8_t> chunk(count * 4);
        std::memcpy(chunk.data(), numbered.data() + from, chunk.size());
        devices.chunks[AudioSourceKind::System].push_back(std::move(chunk));
        from += count;
    }
    devices.idle_bytes = 0;
    testing::TempDir dir;
    AudioTape tape(devices, AudioSourceKind::System);
    // Pieces of 333, 1, 366 and 300 samples, including a one-sample piece.
    const std::vector<int64_t> cuts = {0, 333, 334, 700, 1000};
    std::vector<int32_t> joined;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        auto wav = dir.path() / ("piece-" + std::to_string(i) + ".wav");
        ASSERT_TRUE(
            tape.write_wav(wav, cuts[i], cuts[i + 1], std::chrono::steady_clock::now() + 5s).ok());
        auto piece = wav_samples(wav, devices.format);
        EXPECT_EQ(piece.size(), size_t(cuts[i + 1] - cuts[i]));
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    // The joined pieces equal 1..1000 only if each cut hands every sample to exactly one piece.
    EXPECT_EQ(joined, numbered);
    // What the source never delivered is silence, never a shorter piece.
    auto beyond = dir.path() / "beyond.wav";
    ASSERT_TRUE(tape.write_wav(beyond, 990, 1010, std::chrono::steady_clock::now() + 50ms).ok());
    auto tail = wav_samples(beyond, devices.format);
    ASSERT_EQ(tail.size(), 20u);
    // Index 9 is position 999, the last sample delivered (value 1000). Index 10 is position 1000,
    // past the source's end, and is silence.
    EXPECT_EQ(tail[9], 1000);
    EXPECT_EQ(tail[10], 0);
}

// The failure comes from write_wav; constructing the tape does not fail.
TEST(AudioTape, ASourceThatCannotOpenFailsEveryCut) {
    FakeAudioDevices devices;
    devices.missing.insert(AudioSourceKind::Microphone);
    testing::TempDir dir;
    AudioTape tape(devices, AudioSourceKind::Microphone);
    EXPECT_FALSE(
        tape.write_wav(dir.path() / "a.wav", 0, 10, std::chrono::steady_clock::now() + 2s).ok());
}

TEST(FrameHandover, TheSuccessorsFirstFrameIsNewerThanEveryFrameItsPredecessorKept) {
    using Clock = std::chrono::steady_clock;
    // t(ms) is a time point 1000 + ms milliseconds after the clock's epoch.
    auto t = [](int ms) { return Clock::time_point{} + std::chrono::milliseconds(1000 + ms); };
    FrameHandover handover;
    // Before any successor starts there is no cut, so the predecessor keeps every frame. Here
    // t(17) is its newest.
    EXPECT_TRUE(handover.predecessor_keeps(t(0)));
    EXPECT_TRUE(handover.predecessor_keeps(t(17)));
    // A successor frame grabbed no later than the predecessor's newest would show it again.
    EXPECT_FALSE(handover.successor_starts(t(17)));
    // A refused start leaves no cut, so a later start can still be accepted.
    EXPECT_FALSE(handover.cut().has_value());
    EXPECT_TRUE(handover.successor_starts(t(20)));
    // The accepted start's time becomes the cut.
    EXPECT_EQ(handover.cut(), t(20));
    // A frame the predecessor grabbed before the cut still belongs to it; none from the cut on.
    EXPECT_TRUE(handover.predecessor_keeps(t(19)));
    // Frames at or after the cut now go to the successor only.
    EXPECT_FALSE(handover.predecessor_keeps(t(20)));
    EXPECT_FALSE(handover.predecessor_keeps(t(34)));
}

}  // namespace
}  // namespace zorvo
