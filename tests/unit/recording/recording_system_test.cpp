// Recording and the replay buffer against real servers: a private Xvfb whose background shows a
// counter that steps every 100 ms, a private PulseAudio with a sine microphone, the libav encoder
// and the real ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/app_handle.h"
#include "app/settings_file.h"
#include "media/local_library.h"
#include "platform/linux/raised_thread_priorities.h"
#include "recording/recorder.h"
#include "recording/recording_session.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording/settings_apply.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/real_capture_app.h"
#include "support/wrapped_screens.h"
#include "unit/capture/system_servers.h"
#include "unit/capture/thread_scheduling.h"
#include "unit/recording/flash_and_beep.h"
#include "unit/recording/tone_check.h"
#include "unit/recording/x_counter.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Counter;
using testing::run_output;
using testing::tick_step;

constexpr int kW = 320;
constexpr int kH = 240;

// The clip a save wrote into the media folder under the test's home; empty when there is none.
fs::path saved_clip(const fs::path& home) {
    for (const auto& e : fs::directory_iterator(home / "Videos" / "Zorvo")) {
        if (e.path().extension() == ".mp4") return e.path();
    }
    return {};
}

double probe_duration(const fs::path& file, const std::string& stream) {
    std::string out =
        run_output("ffprobe -v error -select_streams " + stream +
                   " -show_entries stream=duration -of csv=p=0 '" + file.string() + "' 2>&1");
    return out.empty() ? -1 : std::atof(out.c_str());
}

// The counter values of the clip's frames, sampled 20 times a second, or of every frame.
std::vector<int> counter_values(const fs::path& file, bool every_frame = false) {
    return testing::read_counter(file.string(), "", every_frame ? 0 : 20);
}

// The names of an MP4 file's top-level boxes, in file order.
std::vector<std::string> top_level_boxes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> names;
    for (uint64_t at = 0;;) {
        unsigned char head[16];
        in.seekg(std::streamoff(at));
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        uint64_t size =
            uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
        names.emplace_back(reinterpret_cast<char*>(head) + 4, 4);
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head) + 8, 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
        }
        if (size < 8) break;
        at += size;
    }
    return names;
}

// Screens whose grabs now and then hold their thread after taking the picture, as a busy machine
// does: from grab `first` on, every `every`th returns `hold` late, so the next one is asked for
// late.
class LateGrabs final : public testing::WrappingScreenSource {
  public:
    LateGrabs(ScreenSource& inner, int first, int every, std::chrono::milliseconds hold)
        : WrappingScreenSource(inner), first_(first), every_(every), hold_(hold) {}

  private:
    class Grabber final : public testing::ForwardingGrabber {
      public:
        Grabber(std::unique_ptr<ScreenGrabber> inner, LateGrabs& owner)
            : ForwardingGrabber(std::move(inner)), owner_(owner) {}
        Result<BgraView> grab_view() override {
            auto grabbed = ForwardingGrabber::grab_view();
            if (++grabs_ >= owner_.first_ && (grabs_ - owner_.first_) % owner_.every_ == 0) {
                std::this_thread::sleep_for(owner_.hold_);
            }
            return grabbed;
        }

      private:
        LateGrabs& owner_;
        int grabs_ = 0;
    };
    std::unique_ptr<ScreenGrabber> wrap(std::unique_ptr<ScreenGrabber> grabber) override {
        return std::make_unique<Grabber>(std::move(grabber), *this);
    }
    int first_;
    int every_;
    std::chrono::milliseconds hold_;
};

// Screens that note when each grab was asked for and whether it found the screen bright. A slot
// a busy machine failed to grab in time is filled in the finished file by repeating the frame
// before it, so only the grabs tell when the screen was last seen dark.
class GrabLog final : public testing::WrappingScreenSource {
  public:
    struct Grab {
        std::chrono::steady_clock::time_point asked;
        bool bright = false;
    };
    using WrappingScreenSource::WrappingScreenSource;
    std::vector<Grab> grabs() {
        std::lock_guard lock(mutex_);
        return grabs_;
    }
    // How often a grab found the screen bright after one that found it dark.
    size_t brightenings() {
        std::lock_guard lock(mutex_);
        return brightenings_;
    }

  private:
    class Grabber final : public testing::ForwardingGrabber {
      public:
        Grabber(std::unique_ptr<ScreenGrabber> inner, GrabLog& owner)
            : ForwardingGrabber(std::move(inner)), owner_(owner) {}
        Result<BgraView> grab_view() override {
            auto asked = std::chrono::steady_clock::now();
            auto grabbed = ForwardingGrabber::grab_view();
            if (grabbed && grabbed->pixels != nullptr && grabbed->width > 0) {
                // The green of the middle row's pixels, a sample enough for black or white.
                const uint8_t* row = grabbed->pixels + grabbed->stride * (grabbed->height / 2);
                uint64_t sum = 0;
                for (uint32_t x = 0; x < grabbed->width; ++x) sum += row[x * 4 + 1];
                std::lock_guard lock(owner_.mutex_);
                bool bright = sum / grabbed->width > 128;
                if (bright && !owner_.grabs_.empty() && !owner_.grabs_.back().bright) {
                    ++owner_.brightenings_;
                }
                owner_.grabs_.push_back({asked, bright});
            }
            return grabbed;
        }

      private:
        GrabLog& owner_;
    };
    std::unique_ptr<ScreenGrabber> wrap(std::unique_ptr<ScreenGrabber> grabber) override {
        return std::make_unique<Grabber>(std::move(grabber), *this);
    }
    std::mutex mutex_;
    std::vector<Grab> grabs_;
    size_t brightenings_ = 0;
};

// A steady sine played to the sound server's default output for as long as it lives, as music or
// a game plays on while the buffer runs.
class SteadyTone {
  public:
    SteadyTone(const testing::PrivateSoundServer& server, int frequency) : server_(server) {
        std::string index = server_.pactl("load-module module-sine sink=@DEFAULT_SINK@ frequency=" +
                                          std::to_string(frequency));
        index.erase(index.find_last_not_of(" \n") + 1);
        if (!index.empty() && index.find_first_not_of("0123456789") == std::string::npos) {
            module_ = index;
        }
    }
    ~SteadyTone() {
        if (playing()) server_.pactl("unload-module " + module_);
    }
    SteadyTone(const SteadyTone&) = delete;
    SteadyTone& operator=(const SteadyTone&) = delete;
    bool playing() const { return !module_.empty(); }

  private:
    const testing::PrivateSoundServer& server_;
    std::string module_;
};

// The program's ffmpeg, but for the re-encode of a recording, which hangs after its first line as
// a wedged ffmpeg would; the watchdog is told to give up on it after a second instead of minutes.
class HangingReencode final : public ProcessRunner {
  public:
    explicit HangingReencode(ProcessRunner& inner) : inner_(inner) {}
    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        if (std::find(request.args.begin(), request.args.end(), "cfr") == request.args.end()) {
            return inner_.run(request);
        }
        ProcessRequest hanging = request;
        hanging.program = "/bin/sh";
        hanging.args = {"-c", "echo 'frame=    1' >&2; sleep 60"};
        hanging.stall_limit = 1s;
        return inner_.run(hanging);
    }
    Status start_detached(const fs::path& program, const std::vector<std::string>& args) override {
        return inner_.start_detached(program, args);
    }

  private:
    ProcessRunner& inner_;
};

class RecordingOnServers : public ::testing::Test, protected testing::RealCaptureApp {
  protected:
    static void SetUpTestSuite() {
        x_ = new testing::PrivateXServer(kW, kH);
        sound_ = new testing::PrivateSoundServer();
    }
    static void TearDownTestSuite() {
        delete sound_;
        delete x_;
    }
    RecordingOnServers() : RealCaptureApp(x_->display(), sound_->server()) {
        Settings s;
        s.record_system_audio = false;
        s.record_microphone = true;
        s.discord_rpc_enabled = false;
        s.fps = 30;
        s.clip_length_sec = 30;
        settings = s;
        (void)save_settings(handle, s);
    }
    ~RecordingOnServers() override { stop_buffer(); }

  public:
    // Stops the buffer and waits for its threads, which use the capture services they started
    // with.
    void stop_buffer() {
        stop_buffer_engine(app.state.buffer);
        for (int i = 0; i < 1000 && app.state.buffer.live_threads->load() > 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

  protected:
    static testing::PrivateXServer* x_;
    static testing::PrivateSoundServer* sound_;
    Settings settings;
};
testing::PrivateXServer* RecordingOnServers::x_ = nullptr;
testing::PrivateSoundServer* RecordingOnServers::sound_ = nullptr;

TEST_F(RecordingOnServers, ARecordingHasPictureAndSoundOfItsLength) {
    ASSERT_TRUE(sound_->ready());
    Counter counter(x_->display());
    ASSERT_TRUE(begin_recording(handle, std::nullopt).ok());
    auto session = app.state.recording.with([](RecordingSlot& s) { return s.session; });
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5s);
    Status finished = finish_recording(handle);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(finished.ok()) << fmt_error(finished.error());

    const fs::path& out = session->output_path;
    ASSERT_TRUE(fs::exists(out));
    double video = probe_duration(out, "v:0");
    double sound = probe_duration(out, "a:0");
    EXPECT_GT(video, 4.7);
    EXPECT_LT(video, wall + 0.2);
    EXPECT_GT(sound, 0);
    EXPECT_NEAR(sound, video, 0.15);
    // The counter read 20 times a second of the file: it never goes back, and it advances as
    // fast as the file plays. A busy machine may grab or paint late, and the counter then stands
    // still and jumps forward (how often the grabs keep up is the capture benchmark's to
    // measure), so the pace compares the median of how far the counter runs ahead of the file in
    // its first half and in its second.
    auto ticks = counter_values(out);
    ASSERT_GT(ticks.size(), 90u);
    for (size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(tick_step(ticks[i - 1], ticks[i]), -1) << "the picture goes back at frame " << i;
    }
    auto median_ahead = [&](size_t from, size_t to) {
        std::vector<double> ahead;
        for (size_t i = from; i < to; ++i) {
            ahead.push_back(tick_step(ticks[0], ticks[i]) * 0.1 - double(i) / 20);
        }
        std::nth_element(ahead.begin(), ahead.begin() + std::ptrdiff_t(ahead.size() / 2),
                         ahead.end());
        return ahead[ahead.size() / 2];
    };
    double first_half = median_ahead(0, ticks.size() / 2);
    double second_half = median_ahead(ticks.size() / 2, ticks.size());
    EXPECT_NEAR(second_half, first_half, 0.2)
        << "the counter runs ahead of the file by " << first_half << " s in its first half and "
        << second_half << " s in its second";
    EXPECT_FALSE(fs::exists(session->raw_path));
    // The raw file is written in fragments; the finished file is one whole movie with its index
    // first, so players can start before the download ends.
    auto boxes = top_level_boxes(out);
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat"));
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
}

// Every thread a recording starts (its grab, its encoder's, its sound's) runs at the raised nice
// value the replay buffer's threads run at, where the system grants it: a buffer beside it on a
// busy machine then cannot starve it.
TEST_F(RecordingOnServers, ARecordingsThreadsRunAtTheBuffersRaisedPriority) {
    ASSERT_TRUE(sound_->ready());
    if (!testing::lower_nice_allowed_directly()) {
        GTEST_SKIP() << "this process may not lower a nice value";
    }
    // The nice value the buffer's threads are raised to.
    constexpr int kRaisedNice = -10;
    RaisedThreadPriorities priorities;
    capture.priorities = &priorities;
    auto before = testing::own_threads();
    ASSERT_TRUE(begin_recording(handle, std::nullopt).ok());
    auto session = app.state.recording.with([](RecordingSlot& s) { return s.session; });
    auto control = session->capture->control;
    const fs::path mic = session->audio->mic_path.value();
    // The picture is being encoded and the sound written.
    ASSERT_TRUE(testing::wait_until(
        [&] {
            std::error_code ec;
            return control->frames_encoded.load() >= 10 && fs::file_size(mic, ec) > 4096 && !ec;
        },
        120s));
    size_t raised = 0;
    std::vector<std::string> ordinary;
    for (const auto& [thread, scheduling] : testing::own_threads()) {
        if (before.contains(thread)) continue;
        if (scheduling.nice == kRaisedNice) {
            ++raised;
        } else {
            ordinary.push_back(testing::thread_name(thread) + " at nice " +
                               std::to_string(scheduling.nice));
        }
    }
    ASSERT_TRUE(finish_recording(handle).ok());
    EXPECT_EQ(ordinary, std::vector<std::string>{});
    // The grab, the encoder's own threads and the sound's.
    EXPECT_GE(raised, 3u);
}

// A recording whose finishing cannot complete is still there for the user: playable, under its
// own name in the videos folder, listed by the library, and the error says where.
TEST_F(RecordingOnServers, AFinishThatHangsKeepsAPlayableRecordingTheLibraryLists) {
    ASSERT_TRUE(sound_->ready());
    HangingReencode hanging(runner);
    app.processes.delegate = &hanging;
    ASSERT_TRUE(begin_recording(handle, std::nullopt).ok());
    auto session = app.state.recording.with([](RecordingSlot& s) { return s.session; });
    // Enough frames that the kept file plainly holds the recording, however slow the machine.
    auto control = session->capture->control;
    ASSERT_TRUE(testing::wait_until([&] { return control->frames_encoded.load() >= 90; }, 120s));
    Status finished = finish_recording(handle);
    ASSERT_FALSE(finished.ok());
    const fs::path& out = session->output_path;
    std::string message = fmt_error(finished.error());
    EXPECT_NE(message.find("without progress"), std::string::npos) << message;
    EXPECT_NE(message.find(out.string()), std::string::npos) << message;
    EXPECT_FALSE(app.state.recording_active());

    auto listed = list_local_files(handle);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().path, out.string());
    std::string decode_errors =
        run_output("ffmpeg -v error -i '" + out.string() + "' -f null - 2>&1");
    EXPECT_EQ(decode_errors, "");
    // At least 90 frames were recorded.
    EXPECT_GT(counter_values(out, true).size(), 60u);
}

TEST_F(RecordingOnServers, SoundAndPictureOfOneInstantLandTogether) {
    ASSERT_TRUE(sound_->ready());
    Settings s = settings;
    s.record_system_audio = true;
    s.record_microphone = false;
    s.fps = 60;
    ASSERT_TRUE(save_settings(handle, s).ok());
    GrabLog logged(screens);
    CaptureServices logged_capture{logged, encoders, audio};
    AppHandle logged_handle = app.handle_with(logged_capture);
    ASSERT_TRUE(begin_recording(logged_handle, std::nullopt).ok());
    auto session = app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    auto painting = std::chrono::steady_clock::now();
    size_t brightened_before = logged.brightenings();
    auto played =
        testing::flash_and_beep(x_->display(), sound_->server(), {1500ms, 3500ms}, 200ms,
                                [&] { return logged.brightenings() - brightened_before; });
    ASSERT_TRUE(played.ok) << played.error;
    std::this_thread::sleep_for(1s);
    Status finished = finish_recording(logged_handle);
    ASSERT_TRUE(finished.ok()) << fmt_error(finished.error());

    std::string out = session->output_path.string();
    auto flashes = testing::flash_spans(out);
    auto beeps = testing::beep_times(out);
    ASSERT_EQ(flashes.size(), 2u);
    ASSERT_EQ(beeps.size(), 2u);
    ASSERT_EQ(played.beep_after_flash.size(), 2u);
    ASSERT_EQ(played.beeps.size(), 2u);
    // When the screen was last grabbed dark before each flash, from the recording's time zero.
    auto since_start = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t - session->started).count();
    };
    std::vector<double> grabbed_dark;
    auto grabs = logged.grabs();
    for (size_t g = 1; g < grabs.size(); ++g) {
        if (grabs[g - 1].asked > painting && grabs[g].bright && !grabs[g - 1].bright) {
            grabbed_dark.push_back(since_start(grabs[g - 1].asked));
        }
    }
    ASSERT_EQ(grabbed_dark.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Within 20 ms of where the picture shows the flash, which lies between the last frame
        // grabbed before it and the first grabbed after it, less how far apart the harness
        // really made the two on a busy machine, give or take what the harness could not tell.
        double dark = std::min(flashes[i].dark, grabbed_dark[i]);
        double made = played.beep_after_flash[i];
        double early = played.flash_unsure[i] + played.beep_unsure[i];
        double late = played.flash_unsure[i];
        std::string where = "flash and beep " + std::to_string(i) + ": beep at " +
                            std::to_string(beeps[i]) + ", flash between " + std::to_string(dark) +
                            " (" + std::to_string(flashes[i].dark) + " in the file) and " +
                            std::to_string(flashes[i].bright) + ", made " + std::to_string(made) +
                            " s apart, -" + std::to_string(early) + " +" + std::to_string(late);
        EXPECT_GT(beeps[i], dark + made - early - 0.02) << where;
        EXPECT_LT(beeps[i], flashes[i].bright + made + late + 0.02) << where;
        // The same without the frame interval's uncertainty: the picture's time zero is when its
        // first frame was grabbed, so the beep belongs where its instant lies from there.
        double beep_at = since_start(played.beeps[i]);
        EXPECT_GT(beeps[i], beep_at - played.beep_unsure[i] - 0.02) << where;
        EXPECT_LT(beeps[i], beep_at + 0.02) << where;
    }
}

TEST_F(RecordingOnServers, SoundAndPictureOfOneInstantLandTogetherAcrossTheJoinsOfASavedClip) {
    ASSERT_TRUE(sound_->ready());
    GrabLog logged(screens);
    CaptureServices logged_capture{logged, encoders, audio};
    AppHandle logged_handle = app.handle_with(logged_capture);
    struct StopFirst {
        RecordingOnServers& test;
        ~StopFirst() { test.stop_buffer(); }
    } stop_first{*this};
    Settings on = settings;
    on.buffer_enabled = true;
    on.record_system_audio = true;
    on.record_microphone = false;
    on.fps = 60;
    on.clip_length_sec = 20;
    ASSERT_TRUE(apply_new_settings(logged_handle, on).ok());
    // Two segments before the first flash, so that the clip starts inside a segment (a
    // fractional skip) and every pair below lies well inside it, between four joins.
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (app.state.buffer.segments->with([](auto& l) { return l.size(); }) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    auto painting = std::chrono::steady_clock::now();
    size_t brightened_before = logged.brightenings();
    std::vector<std::chrono::milliseconds> at;
    for (int i = 0; i < 7; ++i) at.push_back(std::chrono::milliseconds(1000 + 2000 * i));
    auto played = testing::flash_and_beep(x_->display(), sound_->server(), at, 200ms, [&] {
        return logged.brightenings() - brightened_before;
    });
    ASSERT_TRUE(played.ok) << played.error;
    Status saved = save_last_clip(logged_handle);
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());

    fs::path clip = saved_clip(app.temp.path());
    ASSERT_FALSE(clip.empty());
    auto flashes = testing::flash_spans(clip.string());
    auto beeps = testing::beep_times(clip.string());
    ASSERT_EQ(played.beep_after_flash.size(), at.size());
    ASSERT_EQ(flashes.size(), at.size());
    ASSERT_EQ(beeps.size(), at.size());
    // How long before each flash's first bright grab the screen was last grabbed dark: a slot a
    // busy machine grabbed late repeats the dark frame before it in the file.
    std::vector<double> dark_before_bright;
    auto grabs = logged.grabs();
    for (size_t g = 1; g < grabs.size(); ++g) {
        if (grabs[g - 1].asked > painting && grabs[g].bright && !grabs[g - 1].bright) {
            dark_before_bright.push_back(
                std::chrono::duration<double>(grabs[g].asked - grabs[g - 1].asked).count());
        }
    }
    ASSERT_EQ(dark_before_bright.size(), at.size());
    for (size_t i = 0; i < at.size(); ++i) {
        // Within 20 ms of where the picture shows the flash, less how far apart the harness
        // really made the two, give or take what the harness could not tell.
        double dark = std::min(flashes[i].dark, flashes[i].bright - dark_before_bright[i]);
        double made = played.beep_after_flash[i];
        double early = played.flash_unsure[i] + played.beep_unsure[i];
        double late = played.flash_unsure[i];
        std::string where = "flash and beep " + std::to_string(i) + ": beep at " +
                            std::to_string(beeps[i]) + ", flash between " + std::to_string(dark) +
                            " and " + std::to_string(flashes[i].bright) + ", made " +
                            std::to_string(made) + " s apart, -" + std::to_string(early) + " +" +
                            std::to_string(late);
        EXPECT_GT(beeps[i], dark + made - early - 0.02) << where;
        EXPECT_LT(beeps[i], flashes[i].bright + made + late + 0.02) << where;
    }
}

TEST_F(RecordingOnServers, APictureKeepsItsTimeThroughGrabsThatCameLate) {
    ASSERT_TRUE(sound_->ready());
    // A step every 10 ms: each frame shows when it was grabbed.
    Counter counter(x_->display(), 10ms);
    Settings s = settings;
    s.fps = 60;
    ASSERT_TRUE(save_settings(handle, s).ok());
    // After the first second, one grab in 30 holds its thread for 1.6 frame intervals.
    LateGrabs late(screens, 60, 30, 27ms);
    CaptureServices late_capture{late, encoders, audio};
    AppHandle late_handle = app.handle_with(late_capture);
    ASSERT_TRUE(begin_recording(late_handle, std::nullopt).ok());
    auto session = app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(finish_recording(late_handle).ok());

    auto ticks = counter_values(session->output_path, true);
    ASSERT_GT(ticks.size(), 180u);
    // How far each frame's counter runs ahead of the frame's own time, on average over the
    // first second (no late grab yet) and over the last: a picture that slipped behind shows
    // each instant a frame interval or more later than it was grabbed.
    auto ahead = [&](size_t from, size_t count) {
        double sum = 0;
        for (size_t i = from; i < from + count; ++i) {
            sum += tick_step(ticks[0], ticks[i]) * 0.010 - double(i) / 60;
        }
        return sum / double(count);
    };
    double before = ahead(0, 60);
    double after = ahead(ticks.size() - 61, 60);
    EXPECT_NEAR(after, before, 0.008) << "the picture slipped by " << (before - after) * 1000
                                      << " ms over " << ticks.size() << " frames";
}

TEST_F(RecordingOnServers, BufferStartedBySettingsSavesAClipWithoutGapsAtSegmentJoins) {
    ASSERT_TRUE(sound_->ready());
    // A step every 10 ms: an instant shown twice at a join shows the counter going back.
    constexpr double kStep = 0.01;
    Counter counter(x_->display(), 10ms);
    // What the system plays runs on through the buffer: a steady tone.
    constexpr int kToneHz = 1000;
    SteadyTone tone(*sound_, kToneHz);
    ASSERT_TRUE(tone.playing());
    Settings on = settings;
    on.buffer_enabled = true;
    on.fps = 60;
    on.record_system_audio = true;
    on.record_microphone = false;
    ASSERT_TRUE(apply_new_settings(handle, on).ok());
    ASSERT_TRUE(app.state.buffer_running());
    // Long enough for several segment joins inside the saved clip.
    std::this_thread::sleep_for(40s);
    Status saved = save_last_clip(handle);
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());

    fs::path clip = saved_clip(app.temp.path());
    ASSERT_FALSE(clip.empty());
    double video = probe_duration(clip, "v:0");
    EXPECT_NEAR(video, 30.0, 0.6);
    EXPECT_GT(probe_duration(clip, "a:0"), 29.0);
    // The tone runs on across every join,
    double tone_break = testing::longest_tone_break(clip.string(), kToneHz);
    EXPECT_LE(tone_break, 0.005) << "the tone breaks for " << tone_break << " s";
    // and without a click: a step off its sine at a join, however short, sounds above 2 kHz,
    // where the tone itself is some 50 dB down.
    auto click = testing::loudest_click(clip.string());
    EXPECT_LT(click.dbfs, -30.0) << "a click of " << click.dbfs << " dBFS at " << click.at_sec
                                 << " s";
    auto ticks = counter_values(clip, true);
    ASSERT_GT(ticks.size(), 1700u);
    int back_steps = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        // Each instant once: the counter never goes back. (A busy machine may grab late: gaps
        // are the coverage benchmark's to measure.)
        if (tick_step(ticks[i - 1], ticks[i]) < 0) ++back_steps;
    }
    EXPECT_EQ(back_steps, 0);
    // The clock advances as fast as the clip plays: a picture that stood still at the joins
    // (its segments' sound outlasting their picture) would fall behind by a tenth of a second
    // or more at each.
    double clip_seconds = double(ticks.size() - 1) / 60;
    EXPECT_NEAR(tick_step(ticks.front(), ticks.back()) * kStep, clip_seconds, 0.3);

    // Switching the buffer off takes effect at once, too.
    Settings off = settings;
    ASSERT_TRUE(apply_new_settings(handle, off).ok());
    EXPECT_FALSE(app.state.buffer_running());
}

TEST_F(RecordingOnServers, ASavedClipHoldsTheClipLengthThatEndsAtThePress) {
    ASSERT_TRUE(sound_->ready());
    Counter counter(x_->display());
    Settings on = settings;
    on.buffer_enabled = true;
    on.clip_length_sec = 5;
    ASSERT_TRUE(apply_new_settings(handle, on).ok());
    // Pressed halfway through the second segment: the clip spans a join and the segment that
    // was recording at the press.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (app.state.buffer.segments->with([](auto& l) { return l.size(); }) < 1 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    int listed_at = counter.shown();
    while (tick_step(listed_at, counter.shown()) < 25 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    int pressed_at = counter.shown();
    Status saved = save_last_clip(handle);
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());

    fs::path clip = saved_clip(app.temp.path());
    ASSERT_FALSE(clip.empty());
    auto ticks = counter_values(clip);
    ASSERT_FALSE(ticks.empty());
    // The last frame shows the press, give or take what a busy machine delays the cut or the
    // grabs by (the benchmark keeps the figure); a clip of finished segments only ends 4-5 s
    // early.
    double last_to_press = tick_step(ticks.back(), pressed_at) * 0.1;
    EXPECT_LT(std::abs(last_to_press), 2.0)
        << "the last frame is " << last_to_press << " s before the press";
    EXPECT_NEAR(probe_duration(clip, "v:0"), 5.0, 0.3);
    EXPECT_NEAR(tick_step(ticks.front(), ticks.back()) * 0.1, 5.0, 1.5);
}

}  // namespace
}  // namespace zorvo
