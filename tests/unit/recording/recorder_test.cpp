#include "recording/recorder.h"

#include <gtest/gtest.h>

#include "app/app_handle.h"
#include "media/encoder_choice.h"
#include "recording/recording_session.h"
#include "recording_fakes.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;

std::shared_ptr<RecordingSession> running_session(AppState& state) {
    return state.recording.with([](RecordingSlot& slot) { return slot.session; });
}

class Recorder : public ::testing::Test {
  protected:
    Recorder() { set_force_software_encoder(true); }
    RecordingApp rec;
};

TEST_F(Recorder, StopWhileIdleFailsAndEmitsNothing) {
    Status stopped = finish_recording(rec.handle());
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(fmt_error(stopped.error()), "not recording");
    EXPECT_TRUE(rec.app.events.names().empty());
    EXPECT_FALSE(rec.app.state.recording_active());
}

TEST_F(Recorder, SecondStartFailsAndLeavesTheRunningRecordingAlone) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto first = running_session(rec.app.state);
    Status again = begin_recording(rec.handle(), std::nullopt);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(fmt_error(again.error()), "already recording");
    EXPECT_EQ(running_session(rec.app.state), first);
    // Odd display sizes are recorded at the even size below.
    EXPECT_EQ(first->width, 64u);
    EXPECT_EQ(first->height, 48u);
    EXPECT_EQ(first->raw_path.filename().string(), first->output_path.stem().string() + ".raw.mp4");
    ASSERT_TRUE(finish_recording(rec.handle()).ok());
}

TEST_F(Recorder, FinishedRecordingIsReencodedValidatedAndRoutedAndTheRecorderIsIdle) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    ASSERT_TRUE(finish_recording(rec.handle()).ok());

    EXPECT_TRUE(fs::exists(session->output_path));
    EXPECT_FALSE(fs::exists(session->raw_path));
    EXPECT_FALSE(rec.app.state.recording_active());
    auto encodes = rec.ffmpeg.runs_with("cfr");
    ASSERT_EQ(encodes.size(), 1u);
    std::vector<std::string> head(encodes[0].begin(), encodes[0].begin() + 9);
    EXPECT_EQ(head,
              (std::vector<std::string>{"-y", "-fflags", "+genpts", "-i",
                                        session->raw_path.string(), "-vsync", "cfr", "-r", "60"}));
    // No sound: no mux.
    EXPECT_TRUE(rec.ffmpeg.runs_with("-shortest").empty());
    auto names = rec.app.events.names();
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n); };
    ASSERT_NE(at("recording-state"), names.end());
    EXPECT_NE(at("local-saved"), names.end());
    auto events = rec.app.events.events();
    std::vector<std::string> states;
    for (const auto& e : events) {
        if (e.name == "recording-state") states.push_back(e.payload);
    }
    EXPECT_EQ(states,
              (std::vector<std::string>{R"({"state":"recording"})", R"({"state":"idle"})"}));
}

TEST_F(Recorder, FfmpegFailureKeepsTheFilesReportsIdleAndAllowsANewStart) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    rec.ffmpeg.fail_when = "cfr";
    Status stopped = finish_recording(rec.handle());
    ASSERT_FALSE(stopped.ok());
    EXPECT_NE(fmt_error(stopped.error()).find("No space left on device"), std::string::npos);
    EXPECT_TRUE(fs::exists(session->raw_path));
    EXPECT_FALSE(rec.app.state.recording_active());
    rec.ffmpeg.fail_when.clear();
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    ASSERT_TRUE(finish_recording(rec.handle()).ok());
}

TEST_F(Recorder, SoundIsMuxedWithItsLeadCutAndTheTemporaryFilesGo) {
    Settings settings;
    settings.record_system_audio = true;
    settings.discord_rpc_enabled = false;
    rec.save(settings);
    rec.app.audio.idle_bytes = 1920;
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    ASSERT_TRUE(session->audio_folder.has_value());
    // The WAV files live in the program's own folder, never beside the user's media.
    EXPECT_NE(session->audio_folder->parent_path(), session->output_path.parent_path());
    ASSERT_TRUE(finish_recording(rec.handle()).ok());

    auto muxes = rec.ffmpeg.runs_with("-shortest");
    ASSERT_EQ(muxes.size(), 1u);
    auto& mux = muxes[0];
    auto ss = std::find(mux.begin(), mux.end(), "-ss");
    ASSERT_NE(ss, mux.end());
    EXPECT_EQ(*(ss + 2), "-i");
    EXPECT_NE((ss + 3)->find("audio-system.wav"), std::string::npos);
    EXPECT_TRUE(fs::exists(session->output_path));
    EXPECT_FALSE(fs::exists(*session->audio_folder));
    EXPECT_FALSE(fs::exists(fs::path(session->raw_path).replace_extension("video.mp4")));
}

TEST(RecorderArgs, ScaleHeightFollowsTheResolutionTextExactly) {
    struct Case {
        std::string resolution;
        uint32_t height;
        uint32_t expected;
    } cases[] = {{"720p", 768, 720},    {"1080p", 768, 0},   {"1080P", 1440, 0},
                 {"1440p", 2160, 1440}, {"native", 1080, 0}, {"1080p", 1080, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(scale_height_for(c.resolution, c.height), c.expected) << c.resolution;
    }
}

TEST(RecorderArgs, WholeDisplayScalesAfterTheRateAndAnAreaCropsBeforeIt) {
    RecordingSession s;
    s.raw_path = "/v/zorvo-1.raw.mp4";
    s.fps = 30;
    s.scale_height = 720;
    EXPECT_EQ(recording_encode_args(s, std::nullopt),
              (std::vector<std::string>{"-y", "-fflags", "+genpts", "-i", "/v/zorvo-1.raw.mp4",
                                        "-vsync", "cfr", "-r", "30", "-vf", "scale=-2:720"}));
    EXPECT_EQ(
        recording_encode_args(s, AreaCrop{100, 50, 640, 360}),
        (std::vector<std::string>{"-y", "-fflags", "+genpts", "-i", "/v/zorvo-1.raw.mp4", "-vf",
                                  "crop=640:360:100:50", "-vsync", "cfr", "-r", "30"}));
}

}  // namespace
}  // namespace zorvo
