// The capture engine against real servers: a private Xvfb with known content on the screen, the
// libav encoder checked with ffprobe, and a private PulseAudio whose sounds are analysed with sox.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "capture/audio_capture.h"
#include "capture/capture_session.h"
#include "capture/desktop_capture.h"
#include "capture/screenshot.h"
#include "platform/linux/av_video_encoder.h"
#include "platform/linux/pulse_audio_devices.h"
#include "platform/linux/x11_screen_source.h"
#include "support/temp_dir.h"
#include "unit/capture/png_reader.h"
#include "unit/capture/system_servers.h"
#include "unit/capture/x_pattern.h"

namespace zorvo {
namespace {

using testing::PrivateXServer;
using testing::run_output;

constexpr int kScreenW = testing::kPatternWidth;
constexpr int kScreenH = testing::kPatternHeight;
using testing::paint_root;
using testing::pattern_rgb;

class CaptureOnXvfb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new PrivateXServer(kScreenW, kScreenH);
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(paint_root(server_->display()));
        // The pointer sits in a known corner of the screen.
        run_output(server_->env() + "xdotool mousemove 20 20 2>&1");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static PrivateXServer* server_;
    testing::TempDir dir;
};
PrivateXServer* CaptureOnXvfb::server_ = nullptr;

TEST_F(CaptureOnXvfb, ScreenshotEqualsAnIndependentGrabWithTheCursorDrawnIn) {
    X11ScreenSource screens(server_->display());
    auto path = dir / "shot.png";
    ASSERT_TRUE(capture_screenshot(screens, std::nullopt, path).ok());
    auto png = testing::read_png(path);
    ASSERT_EQ(png.width, uint32_t(kScreenW));
    ASSERT_EQ(png.height, uint32_t(kScreenH));

    // ffmpeg's own X grab, without the pointer.
    auto raw = dir / "grab.rgb";
    run_output(server_->env() + "ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size " +
               std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + " -i " +
               server_->display() + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw.string() +
               " 2>&1");
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> other((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(other.size(), size_t(kScreenW) * kScreenH * 3);

    size_t differing_outside_cursor = 0, differing_at_cursor = 0;
    for (int y = 0; y < kScreenH; ++y) {
        for (int x = 0; x < kScreenW; ++x) {
            const uint8_t* a = png.rgba.data() + (size_t(y) * kScreenW + x) * 4;
            const uint8_t* b = other.data() + (size_t(y) * kScreenW + x) * 3;
            bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == 255;
            bool near_cursor = x < 64 && y < 64;
            if (!same) ++(near_cursor ? differing_at_cursor : differing_outside_cursor);
        }
    }
    EXPECT_EQ(differing_outside_cursor, 0u);
    EXPECT_GT(differing_at_cursor, 0u) << "the cursor was not drawn in";
    // And the pattern itself, so both grabs cannot be wrong the same way.
    const uint8_t* p = png.rgba.data() + (size_t(600) * kScreenW + 1000) * 4;
    EXPECT_EQ((uint32_t(p[0]) << 16) | (p[1] << 8) | p[2], pattern_rgb(1000, 600));
}

TEST_F(CaptureOnXvfb, TwoRandrMonitorsAreListedAndComposed) {
    const std::string env = server_->env();
    run_output(env + "xrandr --setmonitor ZorvoLeft 640/169x720/190+0+0 screen 2>&1");
    run_output(env + "xrandr --setmonitor ZorvoRight 640/169x720/190+640+0 none 2>&1");
    X11ScreenSource screens(server_->display());
    auto monitors = screens.monitors();
    run_output(env + "xrandr --delmonitor ZorvoLeft 2>&1; " + env +
               "xrandr --delmonitor ZorvoRight 2>&1");
    ASSERT_TRUE(monitors.ok());
    ASSERT_EQ(monitors->size(), 2u);
    EXPECT_EQ((*monitors)[0].name, "ZorvoLeft");
    EXPECT_EQ((*monitors)[1].x, 640);
    EXPECT_EQ((*monitors)[1].width, 640);
    EXPECT_EQ(monitors_bounding_box(*monitors).width, kScreenW);

    auto right = capture_monitor(screens, (*monitors)[1]);
    ASSERT_TRUE(right.ok());
    ASSERT_EQ(right->width, 640u);
    const uint8_t* p = right->pixels.data() + (size_t(600) * 640 + 360) * 4;
    EXPECT_EQ((uint32_t(p[0]) << 16) | (p[1] << 8) | p[2], pattern_rgb(1000, 600));
}

struct ProbedVideo {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string pix_fmt;
    double duration = 0;
    int frames = 0;
};

ProbedVideo probe(const std::filesystem::path& path) {
    ProbedVideo v;
    std::string out = run_output(
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
        "stream=codec_name,width,height,pix_fmt,nb_read_packets:format=duration -of "
        "default=noprint_wrappers=1 " +
        path.string());
    auto value = [&](const std::string& key) {
        auto at = out.find(key + "=");
        if (at == std::string::npos) return std::string();
        auto end = out.find('\n', at);
        return out.substr(at + key.size() + 1, end - at - key.size() - 1);
    };
    v.codec = value("codec_name");
    v.pix_fmt = value("pix_fmt");
    v.width = std::atoi(value("width").c_str());
    v.height = std::atoi(value("height").c_str());
    v.duration = std::atof(value("duration").c_str());
    v.frames = std::atoi(value("nb_read_packets").c_str());
    return v;
}

TEST_F(CaptureOnXvfb, FiveSecondRecordingDecodesAtTheRequestedSizeAndRate) {
    X11ScreenSource screens(server_->display());
    AvVideoEncoderFactory encoders;
    CaptureSessionOptions options;
    options.monitor = {"screen", 0, 0, kScreenW, kScreenH, true};
    CaptureFlags flags;
    flags.output_path = dir / "rec.mp4";
    flags.width = kScreenW;
    flags.height = kScreenH;
    flags.frame_rate = 30;
    auto asked = std::chrono::steady_clock::now();
    auto session = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(session.ok()) << fmt_error(session.error());
    auto began = std::chrono::steady_clock::now();
    auto control = session->control;
    // Five seconds and at least a second's worth of frames: a loaded machine grabs fewer frames
    // than asked for (how many it keeps is the capture benchmark's figure), so the recording runs
    // on until it has them, within a deadline.
    const auto deadline = began + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < began + std::chrono::seconds(5) ||
           (control->frames_encoded.load() < 30 && std::chrono::steady_clock::now() < deadline)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The file lasts as long as the recording did: at least from the moment the start returned
    // (its first frame made) to the stop, at most from the start's call to the stop's return (a
    // loaded machine can take a while over either).
    auto stopping = std::chrono::steady_clock::now();
    ASSERT_TRUE(stop_capture_session(std::move(*session)).ok());
    auto stopped = std::chrono::steady_clock::now();
    auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };

    auto video = probe(flags.output_path);
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.pix_fmt, "yuv420p");
    EXPECT_EQ(video.width, kScreenW);
    EXPECT_EQ(video.height, kScreenH);
    EXPECT_GE(video.duration, seconds(stopping - began) - 0.3);
    EXPECT_LE(video.duration, seconds(stopped - asked) + 0.3);
    // Slots the machine could not serve in time are skipped and counted, not made up, so a busy
    // machine (CI runs suites side by side) records fewer frames than asked for; frames and
    // skipped slots together keep the requested rate.
    double slots = double(control->frames_encoded.load() + control->frames_missed.load());
    EXPECT_NEAR(slots / video.duration, 30.0, 2.0);
    EXPECT_GE(video.frames, 30);
    EXPECT_EQ(uint64_t(video.frames), control->frames_encoded.load());

    // The decoded picture shows the screen's colours: a decoder that follows the stream's colour
    // tags gets each quadrant back, which also fails when the written matrix is not the one the
    // stream names (green is then off by about 24).
    auto still = dir / "still.rgb";
    run_output("ffmpeg -v error -y -i " + flags.output_path.string() +
               " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + still.string());
    std::ifstream in(still, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(rgb.size(), size_t(kScreenW) * kScreenH * 3);
    for (auto [x, y] : {std::pair{300, 150}, {300, 550}, {1000, 150}, {1000, 600}}) {
        const uint8_t* p = rgb.data() + (size_t(y) * kScreenW + x) * 3;
        const uint32_t want = pattern_rgb(x, y);
        SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y));
        EXPECT_NEAR(p[0], (want >> 16) & 0xFF, 6);
        EXPECT_NEAR(p[1], (want >> 8) & 0xFF, 6);
        EXPECT_NEAR(p[2], want & 0xFF, 6);
    }
}

TEST_F(CaptureOnXvfb, HevcWhenH264IsNotPreferredAndOddSizesAreMadeEven) {
    X11ScreenSource screens(server_->display());
    AvVideoEncoderFactory encoders;
    CaptureSessionOptions options;
    options.monitor = {"part", 100, 100, 321, 241, true};
    CaptureFlags flags;
    flags.output_path = dir / "rec.mp4";
    flags.width = 321;
    flags.height = 241;
    flags.frame_rate = 10;
    flags.prefer_h264 = false;
    auto session = start_capture_session(screens, encoders, options, flags);
    ASSERT_TRUE(session.ok()) << fmt_error(session.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(stop_capture_session(std::move(*session)).ok());
    auto video = probe(flags.output_path);
    EXPECT_EQ(video.codec, "hevc");
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_GT(video.frames, 0);
}

TEST_F(CaptureOnXvfb, AreaOffTheScreenIsRefused) {
    X11ScreenSource screens(server_->display());
    auto grabber = screens.open_grabber(kScreenW - 10, 0, 20, 20);
    ASSERT_FALSE(grabber.ok());
    EXPECT_NE(grabber.error().text().find("not on the screen"), std::string::npos);
}

// The "Rough frequency" sox reports for the first channel of a WAV file.
double rough_frequency(const std::filesystem::path& wav) {
    std::string out = run_output("sox " + wav.string() + " -n remix 1 stat 2>&1");
    auto at = out.find("Rough   frequency:");
    if (at == std::string::npos) return -1;
    return std::atof(out.c_str() + at + std::string("Rough   frequency:").size());
}

TEST(AudioOnPulse, SystemSoundAndMicrophoneComeBackAtTheirFrequencies) {
    testing::PrivateSoundServer pulse;
    ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start";
    testing::TempDir dir;
    auto tone = dir / "tone.wav";
    run_output("sox -n -r 48000 -c 2 -b 16 " + tone.string() + " synth 4 sine 1000 vol 0.5");
    PulseAudioDevices devices(pulse.server());
    auto capture = start_audio_capture(devices, dir.path(), true, true);
    // A null sink that was idle renders its first block late (up to its 2 s idle latency); the
    // clock starts once system sound flows.
    ASSERT_TRUE(testing::wait_until(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(dir / "audio-system.wav", ec) > 4096 && !ec;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(5)))
        << "no system sound came";
    auto flowing = std::chrono::steady_clock::now();
    // The sink's first block can hold a good part of a second already.
    double bytes_at_flow = double(std::filesystem::file_size(dir / "audio-system.wav"));
    // A short buffer for the player, so the null sink renders in small steps from the start.
    testing::ChildProcess player({"paplay", "--server=" + pulse.server(), "--device=zorvo_sink",
                                  "--latency-msec=20", tone.string()});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A loaded machine starts the player and wakes the sleep late: the sound must last as long
    // as it flowed.
    double flowed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flowing).count();
    auto [system, mic] = stop_audio_capture(std::move(capture));
    ASSERT_TRUE(system);
    ASSERT_TRUE(mic);
    EXPECT_NEAR(rough_frequency(*system), 1000, 15);
    EXPECT_NEAR(rough_frequency(*mic), 440, 10);
    // As long as the sound flowed (about two seconds) after what was there when it was seen
    // flowing: nothing lost at the stop.
    double seconds = std::atof(run_output("soxi -D " + system->string()).c_str());
    double before = seconds * bytes_at_flow / double(std::filesystem::file_size(*system));
    EXPECT_NEAR(seconds - before, flowed, 0.2) << seconds << " s in all, " << before << " s before";
}

TEST(AudioOnPulse, AnOutputsMonitorTellsThatItsSoundIsHeardAfterItIsRead) {
    // The null sink renders its sound ahead of playing it, and its monitor hands each block on
    // as it is rendered: the sound read from the monitor is heard later, which the server tells
    // as a negative latency. Sound placed without it lands early.
    testing::PrivateSoundServer pulse;
    ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start";
    PulseAudioDevices devices(pulse.server());
    auto stream = devices.open(AudioSourceKind::System);
    ASSERT_TRUE(stream.ok()) << fmt_error(stream.error());
    std::vector<uint8_t> fragment(480 * (*stream)->format().frame_bytes());
    std::optional<std::chrono::microseconds> lowest;
    // An idle sink renders its first blocks at its long idle latency; then it settles.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !(lowest && lowest->count() < 0)) {
        auto read = (*stream)->read(fragment);
        ASSERT_TRUE(read.ok()) << fmt_error(read.error());
        auto latency = (*stream)->latency();
        if (latency && (!lowest || *latency < *lowest)) lowest = latency;
    }
    ASSERT_TRUE(lowest.has_value()) << "the stream never told its latency";
    EXPECT_LT(lowest->count(), 0) << "lowest latency " << lowest->count() << " us";
}

}  // namespace
}  // namespace zorvo
