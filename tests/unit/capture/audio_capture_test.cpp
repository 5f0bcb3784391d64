/*
 * Tests audio capture through fake devices. start_audio_capture and stop_audio_capture run the
 * chosen sources and return the path of each WAV file that was written. audio_capture_loop is also
 * called directly to check a device failing mid-stream, a backlog still queued at the stop, and a
 * format refused before any file exists. Each file is checked as wav_header(format, data size)
 * followed by exactly the delivered bytes.
 */
#include "capture/audio_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "capture/wav_writer.h"
#include "support/capture_fakes.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using testing::FakeAudioDevices;

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Consecutive ramps join into one continuous run: ramp(6, 0) then ramp(10, 6) gives 0..15. Values
// wrap past 255.
std::vector<uint8_t> ramp(size_t n, uint8_t start) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(start + i);
    return out;
}

// With neither source asked for, no thread is started and stop returns no path for either.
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
    // The microphone cannot be opened; the system source must still be recorded.
    devices.missing = {AudioSourceKind::Microphone};
    testing::TempDir dir;
    auto capture = start_audio_capture(devices, dir.path(), true, true);
    // The source's first read after its scripted chunks comes once each chunk was written.
    ASSERT_TRUE(testing::wait_until([&] { return devices.silent_reads->load() > 0; },
                                    std::chrono::seconds(60)));
    // The missing microphone gives no path, and its file must not even be created.
    auto [system, mic] = stop_audio_capture(std::move(capture));
    ASSERT_TRUE(system);
    EXPECT_EQ(*system, dir / "audio-system.wav");
    EXPECT_FALSE(mic);
    EXPECT_FALSE(std::filesystem::exists(dir / "audio-mic.wav"));

    auto bytes = read_all(*system);
    // The header is built for the 20 data bytes, so the size fields must match what was written.
    auto header = wav_header(devices.format, 20);
    ASSERT_EQ(bytes.size(), header.size() + 20);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(header.size()), bytes.end()),
              ramp(20, 0));
}

TEST(AudioCapture, DeviceFailingMidStreamLeavesAValidFile) {
    FakeAudioDevices devices;
    // Stereo at 32 bits makes 8-byte frames.
    devices.format = {2, 48000, 32, true};
    // 8 + 3 = 11 bytes: one whole frame and 3 bytes of the next.
    devices.chunks[AudioSourceKind::Microphone] = {ramp(8, 0), ramp(3, 8)};
    devices.fail_after_chunks = true;
    testing::TempDir dir;
    // keep_running stays true, so only the device failure ends the loop. Its error text must come
    // back unchanged.
    auto status = audio_capture_loop(devices, dir / "audio-mic.wav", AudioSourceKind::Microphone,
                                     std::atomic<bool>(true));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "device unplugged");
    auto bytes = read_all(dir / "audio-mic.wav");
    auto header = wav_header(devices.format, 8);
    ASSERT_EQ(bytes.size(), header.size() + 8);  // the incomplete frame is dropped
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
}

// A server that took `taken` bytes of sound before the reader got to it: it hands them out 10 ms a
// read and tells the unread part as latency, as a sound server does for a late reader. The stop
// comes during the first read; what is taken after the backlog is a marker the file must not hold.
class LateReaderDevices final : public AudioDevices {
  public:
    // Each open hands out a new Stream with its own copy of the backlog, sharing the one stop
    // flag.
    LateReaderDevices(std::vector<uint8_t> taken, std::atomic<bool>& keep_running)
        : taken_(std::move(taken)), keep_running_(keep_running) {}
    Result<std::unique_ptr<AudioStream>> open(AudioSourceKind) override {
        return std::unique_ptr<AudioStream>(new Stream(taken_, keep_running_));
    }

  private:
    class Stream final : public AudioStream {
      public:
        Stream(std::vector<uint8_t> taken, std::atomic<bool>& keep_running)
            : taken_(std::move(taken)), keep_running_(keep_running) {}
        AudioFormat format() const override { return {2, 48000, 16, false}; }
        Result<size_t> read(std::span<uint8_t> into) override {
            // Every read clears the flag, so the stop is already requested during the first read.
            keep_running_.store(false);
            // Once the backlog is used up, each read fills the buffer with the marker and reports
            // it full. Any marker byte in the file means the loop read past the backlog.
            if (at_ == taken_.size()) {
                std::fill(into.begin(), into.end(), uint8_t(0xEE));
                return into.size();
            }
            size_t n = std::min(into.size(), taken_.size() - at_);
            std::copy_n(taken_.begin() + std::ptrdiff_t(at_), n, into.begin());
            at_ += n;
            return n;
        }
        std::optional<std::chrono::microseconds> latency() override {
            // Reports the unread bytes as time at 48000 × 4 bytes a second. The full 57600-byte
            // backlog gives 57600 × 1000000 / 192000 = 300000 µs.
            return std::chrono::microseconds(int64_t(taken_.size() - at_) * 1000000 / (48000 * 4));
        }

      private:
        std::vector<uint8_t> taken_;
        std::atomic<bool>& keep_running_;
        size_t at_ = 0;
    };
    std::vector<uint8_t> taken_;
    std::atomic<bool>& keep_running_;
};

TEST(AudioCapture, SoundQueuedAtTheServerWhenTheStopComesIsKept) {
    // 300 ms of 16-bit stereo sound, whole frames, none of it the marker byte.
    std::vector<uint8_t> taken(48000 * 4 * 3 / 10);
    // Values stay within 0..199, so none equals the 0xEE marker.
    for (size_t i = 0; i < taken.size(); ++i) taken[i] = uint8_t(i % 200);
    std::atomic<bool> keep_running(true);
    LateReaderDevices devices(taken, keep_running);
    testing::TempDir dir;
    // The stop is seen during the first read, yet the file must hold the whole backlog and no
    // marker after it.
    auto status = audio_capture_loop(devices, dir / "audio-system.wav", AudioSourceKind::System,
                                     keep_running);
    ASSERT_TRUE(status.ok()) << fmt_error(status.error());
    auto bytes = read_all(dir / "audio-system.wav");
    auto header = wav_header({2, 48000, 16, false}, taken.size());
    ASSERT_EQ(bytes.size(), header.size() + taken.size());
    EXPECT_TRUE(
        std::equal(taken.begin(), taken.end(), bytes.begin() + std::ptrdiff_t(header.size())));
}

TEST(AudioCapture, ImpossibleDeviceFormatIsRefusedBeforeAnyFile) {
    FakeAudioDevices devices;
    // A sample size of 0 bits cannot form a frame. The loop must fail without creating the file.
    devices.format = {2, 48000, 0, false};
    testing::TempDir dir;
    auto status = audio_capture_loop(devices, dir / "audio-system.wav", AudioSourceKind::System,
                                     std::atomic<bool>(true));
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "audio-system.wav"));
}

}  // namespace
}  // namespace zorvo
