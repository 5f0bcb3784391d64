#include "capture/audio_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "capture/wav_writer.h"
#include "support/capture_fakes.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using testing::FakeAudioDevices;

std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> ramp(size_t n, uint8_t start) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(start + i);
    return out;
}

TEST(AudioCapture, NeitherSourceGivesNothingAtOnce) {
    FakeAudioDevices devices;
    testing::TempDir dir;
    auto capture = start_audio_capture(devices, dir.path(), false, false);
    EXPECT_TRUE(capture.threads.empty());
    auto [system, mic] = stop_audio_capture(std::move(capture));
    EXPECT_FALSE(system);
    EXPECT_FALSE(mic);
}

TEST(AudioCapture, WritesEveryDeliveredByteAndMissingMicIsAbsent) {
    FakeAudioDevices devices;
    devices.format = {2, 48000, 16, false};
    // Fragments that do not end on frame boundaries: the queue joins them.
    devices.chunks[AudioSourceKind::System] = {ramp(6, 0), ramp(10, 6), ramp(4, 16)};
    devices.missing = {AudioSourceKind::Microphone};
    testing::TempDir dir;
    auto capture = start_audio_capture(devices, dir.path(), true, true);
    // The source's first read after its scripted chunks comes once each chunk was written.
    ASSERT_TRUE(testing::wait_until([&] { return devices.silent_reads->load() > 0; },
                                    std::chrono::seconds(60)));
    auto [system, mic] = stop_audio_capture(std::move(capture));
    ASSERT_TRUE(system);
    EXPECT_EQ(*system, dir / "audio-system.wav");
    EXPECT_FALSE(mic);
    EXPECT_FALSE(std::filesystem::exists(dir / "audio-mic.wav"));

    auto bytes = read_all(*system);
    auto header = wav_header(devices.format, 20);
    ASSERT_EQ(bytes.size(), header.size() + 20);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(header.size()), bytes.end()),
              ramp(20, 0));
}

TEST(AudioCapture, DeviceFailingMidStreamLeavesAValidFile) {
    FakeAudioDevices devices;
    devices.format = {2, 48000, 32, true};
    devices.chunks[AudioSourceKind::Microphone] = {ramp(8, 0), ramp(3, 8)};
    devices.fail_after_chunks = true;
    testing::TempDir dir;
    auto status = audio_capture_loop(devices, dir / "audio-mic.wav", AudioSourceKind::Microphone,
                                     std::atomic<bool>(true));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "device unplugged");
    auto bytes = read_all(dir / "audio-mic.wav");
    auto header = wav_header(devices.format, 8);
    ASSERT_EQ(bytes.size(), header.size() + 8);  // the incomplete frame is dropped
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
}

TEST(AudioCapture, ImpossibleDeviceFormatIsRefusedBeforeAnyFile) {
    FakeAudioDevices devices;
    devices.format = {2, 48000, 0, false};
    testing::TempDir dir;
    auto status = audio_capture_loop(devices, dir / "audio-system.wav", AudioSourceKind::System,
                                     std::atomic<bool>(true));
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "audio-system.wav"));
}

}  // namespace
}  // namespace zorvo
