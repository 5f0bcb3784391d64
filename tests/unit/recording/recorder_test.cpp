#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "capture/wav_writer.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"
#include "media/local_library.h"
#include "recording/aligned_mux.h"
#include "recording/capture_losses.h"
#include "recording/recording_session.h"
#include "recording_fakes.h"
#include "support/child_process.h"
#include "support/folder_listing.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::kFfmpegFill;
using testing::names_in;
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
              (std::vector<std::string>{R"({"state":"recording"})", R"({"state":"finishing"})",
                                        R"({"state":"idle"})"}));
}

// The HUD stays in "recording" from one recording to the next, so only the start it is sent
// tells it that a new recording counts from 0:00.
TEST_F(Recorder, EachRecordingTellsTheHudWhenItStarted) {
    auto hud_modes = [&] {
        std::vector<std::string> payloads;
        for (const auto& e : rec.app.events.events()) {
            if (e.name == "hud-mode") payloads.push_back(e.payload);
        }
        return payloads;
    };
    rec.app.clock.filetime = kFiletimeUnixEpoch + 17'000'000'000'000'000;
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    ASSERT_TRUE(finish_recording(rec.handle()).ok());
    rec.app.clock.filetime += 2'490'000'000;  // 249 s later
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    EXPECT_EQ(hud_modes(),
              (std::vector<std::string>{R"({"mode":"recording","startedAtMs":1700000000000})",
                                        R"({"mode":"recording","startedAtMs":1700000249000})"}));
    ASSERT_TRUE(finish_recording(rec.handle()).ok());
}

char first_byte(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return static_cast<char>(in.get());
}

void record_sound(RecordingApp& rec) {
    Settings settings;
    settings.record_system_audio = true;
    settings.discord_rpc_enabled = false;
    rec.save(settings);
    rec.app.audio.idle_bytes = 1920;
}

void record_for_upload(RecordingApp& rec) {
    Settings settings;
    settings.record_system_audio = false;
    settings.discord_rpc_enabled = false;
    settings.storage = "upload";
    rec.save(settings);
}

// However finishing fails, the user is told and the recording stays in the videos folder under its
// own name, playable: the re-encode when it was made and decodes, else the capture as it was made.
TEST_F(Recorder, AFailedFinishKeepsAPlayableFileUnderTheRecordingsNameAndSaysWhere) {
    struct Case {
        std::string name;
        bool sound;
        // What the failing run's arguments hold; "output" stands for the final file's path.
        std::string failing;
        // The run stands still instead of failing.
        bool stalls;
        char kept_fill;
        std::string cause;
        // Made for upload, so finished outside the videos folder.
        bool for_upload = false;
    };
    const char raw = 'v';
    for (const Case& c : std::vector<Case>{
             {"re-encode fails", false, "cfr", false, raw, "No space left on device"},
             {"re-encode stands still", false, "cfr", true, raw, "without progress"},
             {"final video does not decode", false, "output", false, raw, "final video is corrupt"},
             {"mux fails", true, "-filter_complex", false, kFfmpegFill, "No space left on device"},
             {"mux stands still", true, "-filter_complex", true, kFfmpegFill, "without progress"},
             {"muxed video does not decode", true, "output", false, kFfmpegFill,
              "final video is corrupt"},
             {"re-encode for upload fails", false, "cfr", false, raw, "No space left on device",
              true},
         }) {
        SCOPED_TRACE(c.name);
        RecordingApp rec;
        if (c.sound) record_sound(rec);
        if (c.for_upload) record_for_upload(rec);
        ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
        auto session = running_session(rec.app.state);
        const fs::path output = session->output_path;
        const fs::path kept = videos_folder(rec.handle()).value() / output.filename();
        // Only the final decode test names the final file under the temporary name it is checked
        // under; the encodes write beside it.
        std::string failing = c.failing == "output" ? temp_output_path(output).string() : c.failing;
        if (c.stalls) {
            rec.ffmpeg.slow_when = failing;
            rec.ffmpeg.slow_length = std::chrono::hours(2);
            rec.ffmpeg.slow_progress_every = std::chrono::hours(1);
        } else {
            rec.ffmpeg.fail_when = failing;
        }
        Status stopped = finish_recording(rec.handle());
        ASSERT_FALSE(stopped.ok());
        std::string message = fmt_error(stopped.error());
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        EXPECT_NE(message.find(kept.string()), std::string::npos) << message;
        // Nothing hidden or half-written is left beside it, nor where it was being finished.
        EXPECT_EQ(names_in(kept.parent_path()), std::vector<std::string>{kept.filename().string()});
        if (c.for_upload) {
            EXPECT_EQ(names_in(output.parent_path()), std::vector<std::string>{});
        }
        EXPECT_EQ(first_byte(kept), c.kept_fill);
        EXPECT_FALSE(rec.app.state.recording_active());
        rec.ffmpeg.fail_when.clear();
        rec.ffmpeg.slow_when.clear();
        ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
        ASSERT_TRUE(finish_recording(rec.handle()).ok());
    }
}

// A finished recording takes its name only once its final check has found that it decodes: while
// the checks run neither its name nor the library shows anything, so a check that fails, or a
// program that dies during one, never leaves an unchecked file under the recording's name.
TEST_F(Recorder, ARecordingTakesItsNameOnlyOnceItsFinalCheckPasses) {
    for (bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        RecordingApp rec;
        if (sound) record_sound(rec);
        ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
        const fs::path output = running_session(rec.app.state)->output_path;
        // What each decode test saw: whether the recording's name was taken, and what the
        // library listed.
        std::vector<std::pair<bool, size_t>> seen;
        rec.ffmpeg.during_run = [&](const std::vector<std::string>& args) {
            if (args.empty() || args[0] != "-v") return;
            auto listed = list_local_files(rec.handle());
            seen.emplace_back(fs::exists(output), listed ? listed->size() : 0);
        };
        ASSERT_TRUE(finish_recording(rec.handle()).ok());
        ASSERT_EQ(seen.size(), sound ? 3u : 2u);
        for (const auto& [named, listed] : seen) {
            EXPECT_FALSE(named);
            EXPECT_EQ(listed, 0u);
        }
        EXPECT_EQ(first_byte(output), kFfmpegFill);
        auto listed = list_local_files(rec.handle());
        ASSERT_TRUE(listed.ok());
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().path, output.string());
    }
}

// A busy machine makes finishing slow, never wrong: a re-encode that keeps reporting progress
// runs as long as it needs.
TEST_F(Recorder, ASlowReencodeThatKeepsMakingProgressFinishes) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    rec.ffmpeg.slow_when = "cfr";
    rec.ffmpeg.slow_length = std::chrono::minutes(40);
    Status stopped = finish_recording(rec.handle());
    ASSERT_TRUE(stopped.ok()) << fmt_error(stopped.error());
    EXPECT_EQ(first_byte(session->output_path), kFfmpegFill);
}

// Each file the finishing makes is decoded once to check it, however many steps name it.
TEST_F(Recorder, FinishingDecodesEachFileOnce) {
    for (bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        RecordingApp rec;
        if (sound) record_sound(rec);
        ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
        ASSERT_TRUE(finish_recording(rec.handle()).ok());
        std::map<std::string, int> decodes;
        for (const auto& run : rec.ffmpeg.runs_with("null")) {
            auto input = std::find(run.begin(), run.end(), "-i");
            ASSERT_NE(input, run.end());
            ++decodes[*(input + 1)];
        }
        EXPECT_EQ(decodes.size(), sound ? 3u : 2u);
        for (const auto& [file, count] : decodes) EXPECT_EQ(count, 1) << file;
    }
}

TEST_F(Recorder, SoundIsMuxedWithItsLeadCutAndTheTemporaryFilesGo) {
    record_sound(rec);
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    ASSERT_TRUE(session->audio_folder.has_value());
    // The WAV files live in the program's own folder, never beside the user's media.
    EXPECT_NE(session->audio_folder->parent_path(), session->output_path.parent_path());
    ASSERT_TRUE(finish_recording(rec.handle()).ok());

    auto muxes = rec.ffmpeg.runs_with("-filter_complex");
    ASSERT_EQ(muxes.size(), 1u);
    auto& mux = muxes[0];
    auto wav = std::find_if(mux.begin(), mux.end(), [](const std::string& a) {
        return a.find("audio-system.wav") != std::string::npos;
    });
    ASSERT_NE(wav, mux.end());
    EXPECT_EQ(*(wav - 1), "-i");
    EXPECT_TRUE(fs::exists(session->output_path));
    EXPECT_FALSE(fs::exists(*session->audio_folder));
    // Nothing the finishing made is left beside the recording.
    EXPECT_EQ(names_in(session->output_path.parent_path()),
              std::vector<std::string>{session->output_path.filename().string()});
    // The finish's re-encode, mux and checks all give way to a capture that runs meanwhile.
    ASSERT_GE(rec.ffmpeg.nice_increments.size(), 4u);
    for (int increment : rec.ffmpeg.nice_increments) EXPECT_EQ(increment, kBackgroundNice);
}

// What a recording may leave in the folders it writes: its video, and its sound beside the local
// data.
std::vector<std::string> names_in_recording_folders(AppHandle& app) {
    std::vector<std::string> names;
    for (const auto& folder :
         {videos_folder(app), captures_dir(app), local_app_subfolder(app, "recordings")}) {
        std::error_code ec;
        if (!folder || !fs::exists(*folder, ec)) continue;
        for (auto& name : names_in(*folder))
            names.push_back(folder->filename().string() + "/" + name);
    }
    return names;
}

// A first frame that comes late on a busy machine is waited for, not thrown away with its capture
// and asked for again: the recording starts with its first capture, and the log says what held it
// up.
TEST_F(Recorder, AFirstFrameThatComesLateIsWaitedForOnceAndTheLogSaysWhatHeldItUp) {
    // Late by several of the start's reports.
    rec.capture.recording_first_frame_report = std::chrono::milliseconds(50);
    rec.app.screens.first_grab_delay = std::chrono::milliseconds(300);
    ::testing::internal::CaptureStderr();
    Status started = begin_recording(rec.handle(), std::nullopt);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.ok()) << fmt_error(started.error()) << "\n" << log;
    EXPECT_EQ(rec.app.screens.grabbers_opened.load(), 1);
    EXPECT_NE(log.find("no first frame"), std::string::npos) << log;
    EXPECT_NE(log.find("grabbing the first frame"), std::string::npos) << log;
    ASSERT_TRUE(finish_recording(rec.handle()).ok());
}

// A start that fails leaves nothing of itself behind, says why in the log, and tells the user that
// no recording runs; the next start works.
TEST_F(Recorder, AFailedStartRemovesWhatItMadeLogsItsCauseAndSaysNoRecordingRuns) {
    struct Case {
        std::string name;
        std::function<void(RecordingApp&, bool)> break_it;
        std::string cause;
    };
    for (const Case& c : std::vector<Case>{
             {"the encoder cannot write its file",
              [](RecordingApp&r, bool broken) { r.encoders.disk_full = broken; },
              "No space left on device"},
             {"the screen gives empty pictures",
              [](RecordingApp&r, bool broken) { r.app.screens.empty_frames = broken; },
              "empty frame"},
             {"the first frame comes too late",
              [](RecordingApp&r, bool broken) {
                  r.capture.recording_first_frame_limit =
                      std::chrono::milliseconds(broken ? 100 : 60000);
                  r.app.screens.first_grab_delay = std::chrono::milliseconds(broken ? 400 : 0);
              },
              "no frame within"},
         }) {
        SCOPED_TRACE(c.name);
        RecordingApp rec;
        record_sound(rec);
        c.break_it(rec, true);
        ::testing::internal::CaptureStderr();
        Status started = begin_recording(rec.handle(), std::nullopt);
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(started.ok());
        std::string message = fmt_error(started.error());
        EXPECT_TRUE(message.starts_with("The recording did not start: ")) << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        EXPECT_NE(log.find("[recording] the recording did not start: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.cause), std::string::npos) << log;
        EXPECT_EQ(names_in_recording_folders(rec.handle()), std::vector<std::string>{});
        EXPECT_FALSE(rec.app.state.recording_active());
        EXPECT_TRUE(rec.app.events.names().empty());

        c.break_it(rec, false);
        ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
        ASSERT_TRUE(finish_recording(rec.handle()).ok());
    }
}

// A retry pause that oversleeps leaves the start's last capture no time at all: it is told it
// waited none, never a negative wait.
TEST_F(Recorder, AStartPastItsFirstFrameLimitNeverSaysItWaitedANegativeTime) {
    // The limit passed before the capture began, as after a retry pause that overslept.
    rec.capture.recording_first_frame_limit = std::chrono::milliseconds(-1000);
    rec.app.screens.first_grab_delay = std::chrono::milliseconds(400);
    Status started = begin_recording(rec.handle(), std::nullopt);
    ASSERT_FALSE(started.ok());
    const std::string message = fmt_error(started.error());
    EXPECT_NE(message.find("no frame within 0 ms"), std::string::npos) << message;
    EXPECT_FALSE(rec.app.state.recording_active());
}

// Lets held encodes go on however the test ends.
struct EncodesReleased {
    testing::FileWritingEncoderFactory& encoders;
    ~EncodesReleased() { encoders.hold_encodes(false); }
};

// An encoder that takes seconds over a frame on a busy machine costs the frames it had no room
// for, never the rest of the recording; the log and the user are told what was dropped, once.
TEST_F(Recorder, AnEncoderThatFallsBehindCostsFramesNotTheRecordingAndSaysSoOnce) {
    EncodesReleased released{rec.encoders};
    rec.encoders.hold_encodes(true);
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    auto control = session->capture->control;
    const int fps = int(session->fps);
    // Two seconds of frames pass while the encoder takes none.
    const int held_from = rec.app.screens.grabs.load();
    // What the capture's thread said when it ended; written just before it marks its end.
    auto why_it_ended = [&] {
        testing::wait_until([&] { return control->ended(); }, std::chrono::seconds(60));
        return control->ended() ? *session->capture->thread_error : "it has not ended yet";
    };
    // (The stop flag is also set by a capture that ends by itself.)
    testing::wait_until(
        [&] { return rec.app.screens.grabs.load() >= held_from + 2 * fps || control->stop.load(); },
        std::chrono::seconds(60));
    rec.encoders.hold_encodes(false);
    ASSERT_FALSE(control->stop.load()) << "the capture ended: " << why_it_ended();
    // Then it catches up and the recording goes on.
    const uint64_t encoded = control->frames_encoded.load();
    ASSERT_TRUE(testing::wait_until(
        [&] { return control->frames_encoded.load() >= encoded + 10 || control->ended(); },
        std::chrono::seconds(60)));
    ASSERT_FALSE(control->ended()) << "the capture ended: " << why_it_ended();

    ::testing::internal::CaptureStderr();
    Status finished = finish_recording(rec.handle());
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished.ok()) << fmt_error(finished.error());
    CaptureLosses losses = capture_losses(*control);
    EXPECT_GT(losses.dropped, 0u);
    EXPECT_NE(log.find(std::to_string(losses.dropped) + " dropped while the encoder was behind"),
              std::string::npos)
        << log;
    EXPECT_TRUE(testing::capture_errors(rec.app).empty());
    auto told = testing::capture_notices(rec.app);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].payload.find("dropped " + std::to_string(losses.lost()) + " of its " +
                                   std::to_string(losses.frames()) + " frames"),
              std::string::npos)
        << told[0].payload;
}

TEST(RecordingLosses, TheUserIsToldOfLossesFromAPercentOfTheFramesOn) {
    struct Case {
        CaptureLosses losses;
        std::optional<std::string> told;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0, 0}, std::nullopt},
             {{1000, 0, 0}, std::nullopt},
             {{991, 5, 4}, std::nullopt},
             {{990, 4, 6},
              "The recording dropped 10 of its 1000 frames (1 %): the computer was too busy to "
              "keep up."},
             {{40, 59, 1},
              "The recording dropped 60 of its 100 frames (60 %): the computer was too busy to "
              "keep up."},
         }) {
        EXPECT_EQ(losses_notice(c.losses), c.told) << losses_log_line(c.losses);
    }
    EXPECT_EQ(losses_log_line({990, 4, 6}),
              "[recording] 990 of 1000 frames kept: 4 dropped while the encoder was behind, 6 not "
              "grabbed in time while the machine was busy");
}

// A capture that ends by itself while the recording shows as running is said at once, in the log
// and to the user, with its cause.
TEST_F(Recorder, ACaptureThatEndsBeforeItsStopIsLoggedAndToldAtOnce) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto session = running_session(rec.app.state);
    auto control = session->capture->control;
    ::testing::internal::CaptureStderr();
    rec.encoders.encodes_fail = true;
    testing::wait_until([&] { return control->ended(); }, std::chrono::seconds(60));
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(control->ended());
    EXPECT_TRUE(rec.app.state.recording_active());
    EXPECT_NE(log.find("[recording]"), std::string::npos) << log;
    EXPECT_NE(log.find("the codec broke"), std::string::npos) << log;
    auto told = testing::capture_errors(rec.app);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].payload.find("the codec broke"), std::string::npos) << told[0].payload;
    (void)finish_recording(rec.handle());
}

TEST(AlignedMux, CutsEarlySoundDelaysLateSoundAndPadsItToThePicturesEnd) {
    RecordedAudio early{"/a/audio-system.wav", "/a/audio-mic.wav", 0.25, std::nullopt,
                        std::nullopt};
    auto args = aligned_mux_args("/v/seg.video.mp4", early, "/v/seg.tmp.mp4");
    EXPECT_EQ(args, (std::vector<std::string>{"-y",
                                              "-fflags",
                                              "+genpts",
                                              "-avoid_negative_ts",
                                              "make_zero",
                                              "-i",
                                              "/v/seg.video.mp4",
                                              "-ss",
                                              "0.250000",
                                              "-i",
                                              "/a/audio-system.wav",
                                              "-ss",
                                              "0.250000",
                                              "-i",
                                              "/a/audio-mic.wav",
                                              "-filter_complex",
                                              "[1:a]aresample=48000[a1];[2:a]aresample=48000[a2];"
                                              "[a1][a2]amix=inputs=2:normalize=0,apad[aout]",
                                              "-map",
                                              "0:v:0",
                                              "-map",
                                              "[aout]",
                                              "-c:v",
                                              "copy",
                                              "-c:a",
                                              "aac",
                                              "-b:a",
                                              "192k",
                                              "-ar",
                                              "48000",
                                              "-ac",
                                              "2",
                                              "-shortest",
                                              "-movflags",
                                              "+faststart",
                                              "/v/seg.tmp.mp4"}));
    RecordedAudio late{std::nullopt, "/a/audio-mic.wav", -0.1204, std::nullopt, std::nullopt};
    args = aligned_mux_args("/v/seg.video.mp4", late, "/v/seg.tmp.mp4");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-ss"), 0);
    EXPECT_NE(std::find(args.begin(), args.end(),
                        "[1:a]aresample=48000,adelay=120:all=1[a1];[a1]apad[aout]"),
              args.end());
    // No sound recorded: a silent track keeps the layout of every other segment.
    args = aligned_mux_args("/v/seg.video.mp4", RecordedAudio{}, "/v/seg.tmp.mp4");
    EXPECT_NE(std::find(args.begin(), args.end(), "anullsrc=r=48000:cl=stereo"), args.end());
}

TEST(AlignedMux, SoundEndsExactlyWithAPictureOfKnownLength) {
    // A sound track longer than its picture would leave a hole in the picture where segments
    // are joined, so when the picture's length is known the sound is cut to it, not to whatever
    // ffmpeg's -shortest stops at.
    RecordedAudio late{std::nullopt, "/a/audio-mic.wav", -0.1204, 5.0166667, std::nullopt};
    auto args = aligned_mux_args("/v/seg.video.mp4", late, "/v/seg.tmp.mp4");
    EXPECT_NE(
        std::find(args.begin(), args.end(),
                  "[1:a]aresample=48000,adelay=120:all=1[a1];[a1]apad,atrim=end=5.016667[aout]"),
        args.end());
    EXPECT_EQ(std::count(args.begin(), args.end(), "-shortest"), 0);
    RecordedAudio silent;
    silent.video_sec = 4.5;
    args = aligned_mux_args("/v/seg.video.mp4", silent, "/v/seg.tmp.mp4");
    EXPECT_NE(std::find(args.begin(), args.end(), "[1:a]apad,atrim=end=4.500000[aout]"),
              args.end());
}

TEST(AlignedMux, SoundLeadIsToldFromTheEndOfTheCapture) {
    auto video = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
    EXPECT_NEAR(audio_lead(video, video + std::chrono::seconds(5), 5.3), 0.3, 1e-9);
    EXPECT_NEAR(audio_lead(video, video + std::chrono::seconds(5), 4.5), -0.5, 1e-9);
}

TEST(AlignedMux, EachSourceIsPlacedByItsOwnSampleClockOrElseFromItsEnd) {
    using std::chrono::milliseconds;
    auto frame = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
    SampleClock system;
    // The first system sample came 40 ms after the first frame, by the server's timing.
    system.note_read(frame + milliseconds(70), milliseconds(20), 480, 48000);
    SampleClock silent_mic;
    RecordedAudio audio;
    audio.system = "/a/audio-system.wav";
    audio.microphone = "/a/audio-mic.wav";
    place_sound(audio, &system, &silent_mic, frame, frame + std::chrono::seconds(5));
    EXPECT_NEAR(audio.lead_sec, -0.040, 1e-6);
    // The microphone's clock told nothing and its WAV cannot be read: it keeps the system's lead.
    EXPECT_FALSE(audio.microphone_lead_sec.has_value());

    SampleClock mic;
    mic.note_read(frame + milliseconds(10), milliseconds(30), 960, 48000);
    place_sound(audio, &system, &mic, frame, frame + std::chrono::seconds(5));
    ASSERT_TRUE(audio.microphone_lead_sec.has_value());
    EXPECT_NEAR(*audio.microphone_lead_sec, 0.040, 1e-6);
    auto args = aligned_mux_args("/v/seg.video.mp4", audio, "/v/seg.tmp.mp4");
    EXPECT_NE(std::find(args.begin(), args.end(),
                        "[1:a]aresample=48000,adelay=40:all=1[a1];[2:a]aresample=48000[a2];"
                        "[a1][a2]amix=inputs=2:normalize=0,apad[aout]"),
              args.end());
    auto ss = std::find(args.begin(), args.end(), "-ss");
    ASSERT_NE(ss, args.end());
    EXPECT_EQ(*(ss + 1), "0.040000");
    EXPECT_EQ(*(ss + 3), "/a/audio-mic.wav");
}

TEST(AlignedMux, WavLengthComesFromItsHeader) {
    testing::TempDir dir;
    fs::path wav = dir.path() / "a.wav";
    {
        AudioFormat format{2, 48000, 16, false};
        auto writer = WavWriter::create(wav, format);
        ASSERT_TRUE(writer.ok());
        std::vector<uint8_t> second(48000 * 4, 0);
        ASSERT_TRUE((*writer)->write(second).ok());
        ASSERT_TRUE((*writer)->write(std::vector<uint8_t>(24000 * 4, 0)).ok());
        ASSERT_TRUE((*writer)->finalize().ok());
    }
    auto seconds = wav_seconds(wav);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.5, 1e-6);
    EXPECT_FALSE(wav_seconds(dir.path() / "missing.wav").has_value());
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
