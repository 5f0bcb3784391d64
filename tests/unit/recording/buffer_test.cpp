#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "app/app_handle.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"
#include "recording/clip_saves.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording_fakes.h"
#include "support/child_process.h"
#include "support/small_file_system.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingApp;

std::vector<fs::path> listed(BufferEngine& engine) {
    return engine.segments->with([](auto& list) { return list; });
}

class ReplayBuffer : public ::testing::Test {
  protected:
    ReplayBuffer() {
        set_force_software_encoder(true);
        options.folder = rec.app.temp.path() / "data" / "buffer";
        options.clip_length_sec = 3;
        options.record_system_audio = false;
        options.timings.segment = 60ms;
        options.timings.failed_pause = 20ms;
        options.timings.settle = {5ms, 5ms, 2000ms, 2};
    }
    ~ReplayBuffer() override {
        rec.encoders.hold_finishes(false);
        stop_buffer_engine(rec.app.state.buffer);
        wait_for_threads();
    }
    // Generous deadlines: a loaded machine is slow, only a hang fails.
    void wait_for_threads() {
        testing::wait_until([&] { return rec.app.state.buffer.live_threads->load() == 0; }, 60s);
        ASSERT_EQ(rec.app.state.buffer.live_threads->load(), 0);
    }
    void wait_for_listed(size_t count) {
        testing::wait_until([&] { return listed(rec.app.state.buffer).size() >= count; }, 60s);
    }
    void wait_for_created(size_t count) {
        testing::wait_until(
            [&] {
                std::lock_guard lock(rec.encoders.mutex);
                return rec.encoders.created.size() >= count;
            },
            60s);
    }
    RecordingApp rec;
    BufferOptions options;
};

TEST_F(ReplayBuffer, RecordsSegmentsBackToBackAndKeepsClipOverFivePlusTwo) {
    // The run keeps as many of its own segments as a clip needs.
    options.timings.segment = 2500ms;
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    EXPECT_EQ(rec.app.state.buffer.clip_length->load(), 5u);
    // Once more segments were listed than are kept, the oldest have left the list.
    std::set<fs::path> seen;
    ASSERT_TRUE(testing::wait_until(
        [&] {
            auto now = listed(rec.app.state.buffer);
            seen.insert(now.begin(), now.end());
            return seen.size() > 4;
        },
        60s));
    auto segments = listed(rec.app.state.buffer);
    // Clip length 3 counts as 5: 5 / 2.5 + 2 = 4 segments kept, the oldest files deleted.
    ASSERT_EQ(segments.size(), 4u);
    for (const auto& segment : seen) {
        if (std::find(segments.begin(), segments.end(), segment) != segments.end()) continue;
        EXPECT_FALSE(fs::exists(segment)) << segment << " left the list but not the disk";
    }
    // A segment's successor was created before it was stopped: the encoders overlap.
    std::lock_guard lock(rec.encoders.mutex);
    ASSERT_GE(rec.encoders.created.size(), 4u);
    EXPECT_EQ(rec.encoders.created[0].filename(), "seg-0.mp4");
    EXPECT_EQ(rec.encoders.created[1].filename(), "seg-1.mp4");
}

TEST_F(ReplayBuffer, ASuccessorWaitsForTheEncoderBeforeItsPredecessorToGoSoTwoAtMostAreAlive) {
    rec.encoders.hold_finishes(true);
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    // The first join's predecessor cannot finish its encoder: the next join waits for it while
    // the current segment goes on recording, for as long as the finish is held.
    wait_for_created(2);
    testing::wait_until(
        [&] {
            std::lock_guard lock(rec.encoders.mutex);
            return rec.encoders.created.size() > 2;
        },
        std::chrono::milliseconds(options.timings.segment * 10));
    {
        std::lock_guard lock(rec.encoders.mutex);
        EXPECT_EQ(rec.encoders.created.size(), 2u);
        EXPECT_EQ(rec.encoders.most_alive, 2);
    }
    // Once it has let go, the joins go on, never with more than two encoders alive.
    rec.encoders.hold_finishes(false);
    wait_for_listed(3);
    std::lock_guard lock(rec.encoders.mutex);
    EXPECT_GE(rec.encoders.created.size(), 4u);
    EXPECT_EQ(rec.encoders.most_alive, 2);
}

TEST_F(ReplayBuffer, ConcurrentStartsBeginOneRunAndNumbersContinueAfterARestart) {
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i) {
        starters.emplace_back([&] {
            EXPECT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
        });
    }
    for (auto& t : starters) t.join();
    EXPECT_EQ(rec.app.state.buffer.live_threads->load(), 1);
    wait_for_listed(1);
    stop_buffer_engine(rec.app.state.buffer);
    EXPECT_TRUE(listed(rec.app.state.buffer).empty());
    wait_for_threads();
    EXPECT_FALSE(fs::exists(options.folder));
    uint64_t next = rec.app.state.buffer.segment_counter->load();

    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(1);
    auto segments = listed(rec.app.state.buffer);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().filename().string(), "seg-" + std::to_string(next) + ".mp4");
}

TEST_F(ReplayBuffer, UnwritableFolderFailsTheStartAndLeavesTheBufferStopped) {
    testing::write_bytes(rec.app.temp.path() / "blocker", 10);
    options.folder = rec.app.temp.path() / "blocker" / "buffer";
    Status started = start_buffer_engine(rec.handle(), rec.app.state.buffer, options);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind(), AppError::Kind::Io);
    EXPECT_FALSE(rec.app.state.buffer_running());
}

TEST_F(ReplayBuffer, AFullDiskIsToldOncePerSpellAndLeavesNoSegmentFileBehind) {
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(1);
    BufferEngine& engine = rec.app.state.buffer;
    auto told = [&] { return testing::capture_errors(rec.app).size(); };
    auto wait_for_segments_after = [&](uint64_t taken) {
        return testing::wait_until([&] { return engine.segment_counter->load() >= taken; }, 60s);
    };
    auto wait_for_listed_after = [&](uint64_t taken) {
        return testing::wait_until(
            [&] {
                auto segments = listed(engine);
                return !segments.empty() &&
                       testing::segment_number(segments.back()).value() >= taken;
            },
            60s);
    };
    auto none_listed_unfinished = [&] {
        std::lock_guard lock(rec.encoders.mutex);
        for (const auto& segment : listed(engine)) {
            if (rec.encoders.unfinished.contains(segment)) return false;
        }
        return true;
    };

    // The disk fills: the segment recording cannot be finished and new ones cannot start. The
    // user is told once, however often the buffer tries again.
    rec.encoders.disk_full = true;
    ASSERT_TRUE(testing::wait_until([&] { return told() > 0; }, 60s));
    ASSERT_TRUE(wait_for_segments_after(engine.segment_counter->load() + 5));
    EXPECT_EQ(told(), 1u);
    auto first = testing::capture_errors(rec.app).front();
    EXPECT_EQ(first.window, "");
    EXPECT_NE(first.payload.find("The disk is full: no room is left in " + options.folder.string()),
              std::string::npos)
        << first.payload;
    EXPECT_TRUE(none_listed_unfinished());

    // Space comes back: new segments are listed, no failed one left its file.
    rec.encoders.disk_full = false;
    ASSERT_TRUE(wait_for_listed_after(engine.segment_counter->load()));
    EXPECT_EQ(testing::segments_left_behind(options.folder, engine), std::vector<fs::path>{});
    EXPECT_TRUE(none_listed_unfinished());
    EXPECT_EQ(told(), 1u);

    // A new spell of failures is told again.
    rec.encoders.disk_full = true;
    ASSERT_TRUE(testing::wait_until([&] { return told() > 1; }, 60s));
    ASSERT_TRUE(wait_for_segments_after(engine.segment_counter->load() + 5));
    EXPECT_EQ(told(), 2u);
}

TEST_F(ReplayBuffer, SegmentsWithSoundAreMuxedAlignedAndFailedMuxesKeepASilentTrack) {
    options.record_system_audio = true;
    rec.app.audio.idle_bytes = 1920;
    rec.ffmpeg.fail_when = "audio-system.wav";
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(2);
    stop_buffer_engine(rec.app.state.buffer);
    wait_for_threads();
    auto silent = rec.ffmpeg.runs_with("anullsrc=r=48000:cl=stereo");
    auto muxes = rec.ffmpeg.runs_with("-filter_complex");
    ASSERT_FALSE(silent.empty());
    // Each failed mux with sound is followed by a silent one.
    EXPECT_GT(muxes.size(), silent.size());
    for (const auto& run : muxes) {
        EXPECT_EQ(run.back().substr(run.back().size() - 8), ".tmp.mp4");
        // Video copied, never encoded twice.
        auto cv = std::find(run.begin(), run.end(), "-c:v");
        ASSERT_NE(cv, run.end());
        EXPECT_EQ(*(cv + 1), "copy");
    }
    // The muxes keep the program's priority: the buffer lists a segment only once it is muxed.
    for (int increment : rec.ffmpeg.nice_increments) EXPECT_EQ(increment, 0);
}

// A sound card whose clock runs 0.5 % fast against the steady clock, as a real one runs a little
// off, only more: each sample holds its own position, counted from 0, in both channels.
class CountingAudioDevices final : public AudioDevices {
  public:
    Result<std::unique_ptr<AudioStream>> open(AudioSourceKind) override {
        return std::unique_ptr<AudioStream>(new Stream);
    }

  private:
    class Stream final : public AudioStream {
      public:
        AudioFormat format() const override { return {}; }
        Result<size_t> read(std::span<uint8_t> into) override {
            // What has been taken by now, handed out at most 10 ms apart, as a sound server does.
            size_t due = taken_by(std::chrono::steady_clock::now());
            if (due <= next_) {
                std::this_thread::sleep_for(10ms);
                due = taken_by(std::chrono::steady_clock::now());
            }
            const size_t frame_bytes = format().frame_bytes();
            size_t frames = std::min(due - std::min(due, next_), into.size() / frame_bytes);
            std::vector<float> samples;
            for (size_t i = 0; i < frames; ++i, ++next_) {
                samples.insert(samples.end(), format().channels, float(next_));
            }
            std::memcpy(into.data(), samples.data(), frames * frame_bytes);
            return frames * frame_bytes;
        }

      private:
        size_t taken_by(std::chrono::steady_clock::time_point now) const {
            return size_t(std::chrono::duration<double>(now - started_).count() * 48000 * 1.005);
        }
        std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
        size_t next_ = 0;
    };
};

// The first and the last sample of a float WAV file's first channel.
std::optional<std::pair<float, float>> wav_first_and_last(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            size_t frames = std::min<size_t>(size, bytes.size() - at - 8) / 8;
            if (frames == 0) return std::nullopt;
            float first, last;
            std::memcpy(&first, bytes.data() + at + 8, 4);
            std::memcpy(&last, bytes.data() + at + 8 + (frames - 1) * 8, 4);
            return std::make_pair(first, last);
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

TEST_F(ReplayBuffer, EachSegmentsSoundGoesOnSampleForSampleFromItsPredecessors) {
    CountingAudioDevices counting;
    CaptureServices capture{rec.app.screens, rec.encoders, counting};
    AppHandle handle = rec.app.handle_with(capture);
    options.record_system_audio = true;
    // Each segment's sound, as its mux finds it: the positions of its first and last samples.
    std::mutex mutex;
    std::map<uint64_t, std::pair<float, float>> sound_of;
    rec.ffmpeg.during_run = [&](const std::vector<std::string>& args) {
        for (const auto& arg : args) {
            fs::path wav(arg);
            if (wav.filename() != "audio-system.wav") continue;
            auto samples = wav_first_and_last(wav);
            std::string folder = wav.parent_path().filename().string();
            if (!samples || !folder.starts_with("a-")) continue;
            std::lock_guard lock(mutex);
            sound_of[std::stoull(folder.substr(2))] = *samples;
        }
    };
    // A busy machine may drop a segment the finisher fell behind on: joins are counted between
    // neighbours that were both muxed.
    auto joins = [&] {
        std::vector<std::pair<uint64_t, uint64_t>> pairs;
        for (const auto& [number, samples] : sound_of) {
            if (sound_of.contains(number - 1)) pairs.emplace_back(number - 1, number);
        }
        return pairs;
    };
    ASSERT_TRUE(start_buffer_engine(handle, rec.app.state.buffer, options).ok());
    ASSERT_TRUE(testing::wait_until(
        [&] {
            std::lock_guard lock(mutex);
            return joins().size() >= 6;
        },
        60s));
    stop_buffer_engine(rec.app.state.buffer);
    wait_for_threads();

    std::lock_guard lock(mutex);
    for (const auto& [before, after] : joins()) {
        EXPECT_EQ(sound_of[after].first, sound_of[before].second + 1)
            << "segment " << after << " starts at sample " << sound_of[after].first
            << ", its predecessor ended at " << sound_of[before].second;
    }
}

TEST_F(ReplayBuffer, MuxesThatFailOnAFullDiskLeaveNoPartOfTheirOutputBehind) {
    options.record_system_audio = true;
    rec.app.audio.idle_bytes = 1920;
    rec.ffmpeg.fail_when = ".tmp.mp4";
    rec.ffmpeg.failures_leave_part = true;
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(2);
    // The segments are listed without sound, as after any failed mux.
    EXPECT_EQ(testing::segments_left_behind(options.folder, rec.app.state.buffer),
              std::vector<fs::path>{});
}

TEST_F(ReplayBuffer, AFinisherThatFellMoreThanAClipBehindDropsWhatNoClipCanHoldUnmuxed) {
    options.record_system_audio = true;
    rec.app.audio.idle_bytes = 1920;
    // The first segment's mux hangs, from the end of the second segment however late a busy
    // machine ends it, for longer than a clip (5 s) and a segment: every segment ended meanwhile
    // waits behind it.
    std::atomic<bool> held{false};
    rec.ffmpeg.during_run = [&](const std::vector<std::string>&) {
        if (held.exchange(true)) return;
        wait_for_created(3);
        std::this_thread::sleep_for(5500ms);
    };
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    ASSERT_TRUE(testing::wait_until([&] { return held.load(); }, 60s));
    // Once the hang is over, the finisher muxes segments again: the fresh ones.
    ASSERT_TRUE(testing::wait_until(
        [&] { return rec.ffmpeg.runs_with("-filter_complex").size() >= 3; }, 60s));
    // The second segment ended a moment after the first, more than a clip before its turn: it
    // went unmuxed.
    EXPECT_TRUE(rec.ffmpeg.runs_with((options.folder / "seg-1.video.mp4").string()).empty());
    EXPECT_FALSE(fs::exists(options.folder / "seg-1.mp4"));
}

TEST_F(ReplayBuffer, SwitchingTheBufferOffAndOnDuringASaveLeavesTheSaveItsSegments) {
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(3);
    std::vector<std::string> missing;
    bool toggled = false;
    rec.ffmpeg.during_run = [&](const std::vector<std::string>& args) {
        if (toggled || std::find(args.begin(), args.end(), "concat") == args.end()) return;
        toggled = true;
        stop_buffer_engine(rec.app.state.buffer);
        EXPECT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
        fs::path list = *(std::find(args.begin(), args.end(), "-i") + 1);
        std::ifstream in(list);
        if (!in) missing.push_back(list.string());
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("file '")) continue;
            fs::path segment = list.parent_path() / line.substr(6, line.size() - 7);
            if (!fs::exists(segment)) missing.push_back(segment.string());
        }
    };
    Status saved = save_last_clip(rec.handle());
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());
    EXPECT_TRUE(toggled);
    EXPECT_TRUE(missing.empty()) << missing.front();
}

TEST_F(ReplayBuffer, ASaveEndsTheSegmentInProgressAndTakesItWithItsRecordedLength) {
    // Segments far longer than the test: only the save can end one.
    options.timings.segment = 60s;
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    // Saves allow their newest footage to be behind by the run's own segment length.
    EXPECT_EQ(rec.app.state.buffer.segment_length.load(), options.timings.segment);
    wait_for_created(1);
    Status saved = save_last_clip(rec.handle());
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());
    auto saves = rec.ffmpeg.runs_with("concat");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(fs::path(saves[0][8]).filename().string().starts_with("seg-0."));
    EXPECT_EQ(saves[0][10], "0.000000");
    auto segments = listed(rec.app.state.buffer);
    ASSERT_EQ(segments.size(), 1u);
    // Its length is what it recorded, not a nominal 5 s.
    double seconds = segment_seconds(rec.app.state.buffer, segments)[0];
    EXPECT_GT(seconds, 0.0);
    EXPECT_LT(seconds, 5.0);
    // Its successor was started before it ended, and goes on recording.
    std::lock_guard lock(rec.encoders.mutex);
    EXPECT_EQ(rec.encoders.created.size(), 2u);
}

// After a segment failed to start, a save finds no segment in progress to end: it is answered at
// once with what is listed, however long the next start takes (a start whose writes wait on the
// full disk), rather than when that start ends the clip at its first frame.
TEST_F(ReplayBuffer, ASavePressedWhileASegmentStartsAgainAfterAFailureIsAnsweredAtOnce) {
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(1);
    BufferEngine& engine = rec.app.state.buffer;
    rec.encoders.disk_full = true;
    ASSERT_TRUE(
        testing::wait_until([&] { return !testing::capture_errors(rec.app).empty(); }, 60s));
    // The next start hangs at its first frame for as long as the test holds it.
    rec.app.screens.hold_next_first_grab(30s);
    rec.encoders.disk_full = false;
    ASSERT_TRUE(testing::wait_until([&] { return rec.app.screens.first_grab_held(); }, 60s));
    ASSERT_TRUE(testing::wait_until(
        [&] {
            auto newest = newest_segment_end(engine);
            return newest && std::chrono::steady_clock::now() - *newest > options.timings.segment;
        },
        60s));

    ::testing::internal::CaptureStderr();
    auto save = std::async(std::launch::async, [&] { return save_last_clip_job(rec.handle()); });
    ASSERT_TRUE(testing::wait_until([&] { return testing::returned(save); }, 60s));
    EXPECT_TRUE(rec.app.screens.first_grab_held());
    rec.app.screens.release_first_grab();
    const std::string log = ::testing::internal::GetCapturedStderr();
    Status saved = save.get();

    EXPECT_EQ(log.find("not finished in time for the clip"), std::string::npos) << log;
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(fmt_error(saved.error()),
              "The replay buffer cannot record: The disk is full: no room "
              "is left in " +
                  options.folder.string());
}

// A segment the buffer could not finish leaves a hole in its footage: a save after it holds what
// came after the hole and says that it is shorter, never joining the footage before the hole to it.
TEST_F(ReplayBuffer, ASaveNeverJoinsFootageAcrossASegmentTheBufferLost) {
    // Segments far longer than the test: only the saves end them. The hole lasts at least a pause,
    // longer than a hole a clip plays across.
    options.timings.segment = 60s;
    options.timings.failed_pause = 2 * kLongestJoinedHole;
    std::mutex mutex;
    std::vector<std::string> joined;
    rec.ffmpeg.during_run = [&](const std::vector<std::string>& args) {
        if (std::find(args.begin(), args.end(), "concat") == args.end()) return;
        std::lock_guard lock(mutex);
        joined.clear();
        std::ifstream list(*(std::find(args.begin(), args.end(), "-i") + 1));
        for (std::string line; std::getline(list, line);) {
            if (line.starts_with("file '")) joined.push_back(line.substr(6, line.size() - 7));
        }
    };
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_created(1);
    // seg-0 is listed; seg-1 records.
    ASSERT_TRUE(save_last_clip(rec.handle()).ok());
    // The disk fills: seg-1 cannot be finished, nor its successor started.
    rec.encoders.disk_full = true;
    ASSERT_TRUE(save_last_clip(rec.handle()).ok());
    rec.encoders.disk_full = false;
    // A segment records again, after the hole.
    wait_for_created(3);
    Status saved = save_last_clip(rec.handle());
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());
    std::string after_hole;
    {
        std::lock_guard lock(rec.encoders.mutex);
        after_hole = rec.encoders.created[2].filename().string();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(joined, std::vector<std::string>{after_hole});
    bool said = false;
    for (const auto& e : testing::capture_notices(rec.app)) {
        said = said || e.payload.find("instead of 5 s: the buffer lost the ") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

// A program that stops a while (suspended, or starved on a busy machine) leaves a hole inside the
// segment that records, which the segment's length includes: a save after it holds what came
// after the hole and says what it lost, as after a segment the buffer lost.
TEST_F(ReplayBuffer, ASaveNeverJoinsFootageAcrossAHoleInsideASegment) {
    // Segments far longer than the test: the hole lies inside the one the save ends.
    options.timings.segment = 60s;
    const std::chrono::duration<double> hole = 1500ms;
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_created(1);
    auto grabs_after = [&](int count) {
        const int from = rec.app.screens.grabs.load();
        ASSERT_TRUE(
            testing::wait_until([&] { return rec.app.screens.grabs.load() >= from + count; }, 60s));
    };
    grabs_after(10);
    rec.app.screens.hold_grabs(true);
    const auto held = std::chrono::steady_clock::now();
    testing::wait_until([&] { return std::chrono::steady_clock::now() - held >= hole; }, 60s);
    rec.app.screens.hold_grabs(false);
    grabs_after(10);

    Status saved = save_last_clip(rec.handle());
    ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());
    auto saves = rec.ffmpeg.runs_with("concat");
    ASSERT_EQ(saves.size(), 1u);
    // The clip starts after the hole, which ends more than its length into the segment.
    EXPECT_GT(std::stod(saves[0][10]), hole.count()) << saves[0][10];
    const std::string lost = "instead of 5 s: the buffer lost the ";
    std::optional<double> said;
    for (const auto& e : testing::capture_notices(rec.app)) {
        if (auto at = e.payload.find(lost); at != std::string::npos) {
            said = std::stod(e.payload.substr(at + lost.size()));
        }
    }
    ASSERT_TRUE(said.has_value()) << "nothing said of the hole";
    EXPECT_GE(*said, hole.count() - 0.1);
}

TEST_F(ReplayBuffer, ASegmentCompleteOnceItsCaptureEndedIsListedEvenIfItsFileSettlesLate) {
    // No size reading ever counts as settled: every settle runs out.
    options.timings.settle = {5ms, 5ms, 50ms, 1000000};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    wait_for_listed(2);
    size_t listed_count = listed(rec.app.state.buffer).size();
    stop_buffer_engine(rec.app.state.buffer);
    wait_for_threads();
    std::string log = ::testing::internal::GetCapturedStderr();
    // Each segment's capture thread was joined and its encoder finished: its file is whole.
    EXPECT_GE(listed_count, 2u) << log;
    // The log says what the settle saw.
    EXPECT_NE(log.find("size: 4096 bytes"), std::string::npos) << log;
}

TEST_F(ReplayBuffer, StoppingTheBufferWhileASegmentSettlesEndsItsThreadsAtOnceAndQuietly) {
    // Settles that outlast the wait for the threads below: only the stop can cut them short.
    options.timings.settle = {5ms, 5ms, 8000ms, 1000000};
    ASSERT_TRUE(start_buffer_engine(rec.handle(), rec.app.state.buffer, options).ok());
    // The first segment has been handed to the finishing thread and waits there.
    wait_for_created(3);
    ::testing::internal::CaptureStderr();
    stop_buffer_engine(rec.app.state.buffer);
    wait_for_threads();
    std::string log = ::testing::internal::GetCapturedStderr();
    // The stop deleted the folder and its files by design: no segment of a stopped run is
    // waited for, and none is reported as failed.
    EXPECT_EQ(log.find("did not finish"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(options.folder));
}

// How a segment's encoder meets a disk that filled while the buffer records.
struct FullDiskCase {
    const char* name;
    // It says so as libav's does: a new one's header and a running one's finish fail in the
    // system's words. Otherwise its writes are lost without a word and its file stays empty.
    bool encoder_says_so;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplayBufferOnAFullDisk : public ReplayBuffer,
                                public ::testing::WithParamInterface<FullDiskCase> {};

// The buffer's folder lies on a small file system that fills up: the log and the user are told
// once that the disk is full and which folder's, however often the buffer tries again, and a save
// pressed meanwhile is answered at once in those words.
TEST_P(ReplayBufferOnAFullDisk, SaysOnceThatTheDiskIsFullAndAnswersASaveAtOnce) {
    auto small = testing::on_small_file_system("1m");
    if (!small) return;
    rec.app.folders.videos_folder = *small / "Videos";
    rec.app.folders.local_folder = *small / "data";
    options.folder = *small / "data" / "buffer";
    options.timings.segment = 200ms;
    options.timings.settle = {5ms, 5ms, 100ms, 2};
    BufferEngine& engine = rec.app.state.buffer;
    ASSERT_TRUE(start_buffer_engine(rec.handle(), engine, options).ok());
    wait_for_listed(1);
    ::testing::internal::CaptureStderr();

    testing::fill_file_system(*small / "filler");
    rec.encoders.disk_full = GetParam().encoder_says_so;
    const std::string full = "The disk is full: no room is left in " + options.folder.string();
    ASSERT_TRUE(
        testing::wait_until([&] { return !testing::capture_errors(rec.app).empty(); }, 60s));
    const uint64_t told_at = engine.segment_counter->load();
    ASSERT_TRUE(
        testing::wait_until([&] { return engine.segment_counter->load() >= told_at + 4; }, 60s));
    // The newest footage is older than a save may take: nothing recorded since the disk filled.
    ASSERT_TRUE(testing::wait_until(
        [&] {
            auto newest = newest_segment_end(engine);
            return newest && std::chrono::steady_clock::now() - *newest > options.timings.segment;
        },
        60s));

    // The disk stays full: a save is answered all the same.
    auto save = std::async(std::launch::async, [&] { return save_last_clip_job(rec.handle()); });
    ASSERT_TRUE(testing::wait_until([&] { return testing::returned(save); }, 60s));
    Status saved = save.get();
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(fmt_error(saved.error()).find(full), std::string::npos) << fmt_error(saved.error());

    // Room again: the buffer records on.
    fs::remove(*small / "filler");
    rec.encoders.disk_full = false;
    const uint64_t freed_at = engine.segment_counter->load();
    ASSERT_TRUE(testing::wait_until(
        [&] {
            auto segments = listed(engine);
            return !segments.empty() &&
                   testing::segment_number(segments.back()).value() >= freed_at;
        },
        60s));
    const std::string log = ::testing::internal::GetCapturedStderr();

    const auto told = testing::capture_errors(rec.app);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].payload.find(full), std::string::npos) << told[0].payload;
    size_t logged = 0;
    for (size_t at = log.find(full); at != std::string::npos; at = log.find(full, at + 1)) ++logged;
    EXPECT_EQ(logged, 1u) << log;
}

const FullDiskCase kFullDisks[] = {
    {"TheEncoderSaysSo", true},
    {"ItsWritesAreLostUnsaid", false},
};

INSTANTIATE_TEST_SUITE_P(Encoders, ReplayBufferOnAFullDisk, ::testing::ValuesIn(kFullDisks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentList, TrimmingLeavesSegmentsASaveReadsUntilItReleasesThem) {
    testing::TempDir dir;
    BufferEngine engine;
    engine.clip_length->store(5);  // keeps 3
    engine.segment_length.store(kSegmentLength);
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir.path() / ("seg-" + std::to_string(i) + ".mp4"));
        testing::write_bytes(files.back(), 10);
        list_segment(engine, files.back());
    }
    auto pinned = pin_newest_segments(engine, 2).files;
    ASSERT_EQ(pinned, (std::vector<fs::path>{files[1], files[2]}));
    for (int i = 3; i < 5; ++i) {
        files.push_back(dir.path() / ("seg-" + std::to_string(i) + ".mp4"));
        testing::write_bytes(files.back(), 10);
        list_segment(engine, files.back());
    }
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_TRUE(fs::exists(files[1]));  // trimmed but still read
    release_segments(engine, pinned);
    EXPECT_FALSE(fs::exists(files[1]));
    EXPECT_TRUE(fs::exists(files[2]));  // still listed
}

// A save takes the newest segments back to a hole in the footage and learns how much it lost
// there; once trimming has taken everything before the hole, the list is whole again.
TEST(SegmentList, ASaveTakesSegmentsBackToTheNewestHoleUntilItIsTrimmed) {
    testing::TempDir dir;
    BufferEngine engine;
    engine.clip_length->store(10);  // keeps 4
    engine.segment_length.store(kSegmentLength);
    const auto start = std::chrono::steady_clock::now();
    // Segments of 5 s back to back, but for the two whose picture ends at 10 s and 15 s.
    int number = 0;
    auto list_ending_at = [&](int second) {
        fs::path file = dir.path() / ("seg-" + std::to_string(number++) + ".mp4");
        list_segment(engine, file, 5.0, start + std::chrono::seconds(second));
        return file;
    };
    fs::path before_hole = list_ending_at(5);
    list_ending_at(20);
    fs::path newest = list_ending_at(25);
    auto pinned = pin_newest_segments(engine, 3);
    EXPECT_EQ(pinned.files.size(), 2u);
    EXPECT_EQ(pinned.files.back(), newest);
    ASSERT_TRUE(pinned.lost_before_sec.has_value());
    EXPECT_NEAR(*pinned.lost_before_sec, 10.0, 1e-6);
    release_segments(engine, pinned.files);
    // A take that does not reach the hole lost nothing.
    pinned = pin_newest_segments(engine, 1);
    EXPECT_FALSE(pinned.lost_before_sec.has_value());
    release_segments(engine, pinned.files);
    list_ending_at(30);
    list_ending_at(35);
    EXPECT_EQ(engine.segments->with([](auto& l) { return l.front(); }), dir.path() / "seg-1.mp4")
        << before_hole << " is trimmed";
    pinned = pin_newest_segments(engine, 4);
    EXPECT_EQ(pinned.files.size(), 4u);
    EXPECT_FALSE(pinned.lost_before_sec.has_value());
    release_segments(engine, pinned.files);
    // The segment after the hole trimmed too: no hole is left to stop at.
    list_ending_at(40);
    pinned = pin_newest_segments(engine, 4);
    EXPECT_EQ(pinned.files.size(), 4u);
    EXPECT_FALSE(pinned.lost_before_sec.has_value());
}

// Each save ends the segment in progress, so two saves a few seconds apart leave short segments
// behind: the second still gets a whole clip where the buffer holds one, and the list keeps it.
TEST(SegmentList, SavesInQuickSuccessionStillTakeAWholeClipOfShortSegments) {
    testing::TempDir dir;
    BufferEngine engine;
    engine.clip_length->store(10);
    engine.segment_length.store(kSegmentLength);
    const auto start = std::chrono::steady_clock::now();
    // Back to back: a whole segment, one ended by a save after 2 s, a whole one, one ended by the
    // next save after 0.6 s.
    std::vector<fs::path> files;
    double end = 0;
    auto list_lasting = [&](double seconds) {
        end += seconds;
        files.push_back(dir.path() / ("seg-" + std::to_string(files.size()) + ".mp4"));
        testing::write_bytes(files.back(), 10);
        list_segment(engine, files.back(), seconds,
                     start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(end)));
    };
    // The save takes the newest segments back to where they hold the clip, all still on disk.
    auto expect_whole_clip_from = [&](size_t oldest) {
        auto pinned = pin_newest_segments(engine, segments_wanted(10, kSegmentLength), 10.0);
        auto seconds = segment_seconds(engine, pinned.files);
        EXPECT_GE(std::accumulate(seconds.begin(), seconds.end(), 0.0), 10.0);
        EXPECT_EQ(pinned.files,
                  (std::vector<fs::path>(files.begin() + ptrdiff_t(oldest), files.end())));
        EXPECT_FALSE(pinned.lost_before_sec.has_value());
        for (const auto& file : pinned.files) EXPECT_TRUE(fs::exists(file)) << file;
        release_segments(engine, pinned.files);
    };
    for (double seconds : {5.0, 5.0, 2.0, 5.0, 0.6}) list_lasting(seconds);
    expect_whole_clip_from(1);
    // A third save 0.5 s later: the list keeps what the clip needs rather than a count of files.
    list_lasting(0.5);
    expect_whole_clip_from(1);
}

// A segment listed without its end is taken to have ended at its listing, which tells nothing of
// where its picture started: however late it is listed, it marks no hole.
TEST(SegmentList, ASegmentListedWithoutItsEndMarksNoHole) {
    testing::TempDir dir;
    BufferEngine engine;
    engine.clip_length->store(10);
    engine.segment_length.store(kSegmentLength);
    const auto long_ago = std::chrono::steady_clock::now() - std::chrono::seconds(60);
    list_segment(engine, dir.path() / "seg-0.mp4", 5.0, long_ago);
    list_segment(engine, dir.path() / "seg-1.mp4", 5.0);
    auto pinned = pin_newest_segments(engine, 2);
    EXPECT_EQ(pinned.files.size(), 2u);
    EXPECT_FALSE(pinned.lost_before_sec.has_value());
}

// A hole inside a segment (the program stalled while it recorded) parts the footage as a lost
// segment does: a save takes that segment from where the hole ends and learns what was lost, for
// as long as the segment is listed, also as the oldest.
TEST(SegmentList, AHoleInsideASegmentPartsTheFootageWhereItLies) {
    testing::TempDir dir;
    BufferEngine engine;
    engine.clip_length->store(10);  // keeps 4
    engine.segment_length.store(kSegmentLength);
    const auto start = std::chrono::steady_clock::now();
    int number = 0;
    auto list_ending_at = [&](int second, std::optional<HoleInSegment> hole = std::nullopt) {
        fs::path file = dir.path() / ("seg-" + std::to_string(number++) + ".mp4");
        list_segment(engine, file, 5.0, start + std::chrono::seconds(second), hole);
        return file;
    };
    list_ending_at(5);
    fs::path with_hole = list_ending_at(10, HoleInSegment{3.0, 2.5});
    list_ending_at(15);
    auto pinned = pin_newest_segments(engine, 3);
    EXPECT_EQ(pinned.files.size(), 2u);
    EXPECT_EQ(pinned.files.front(), with_hole);
    ASSERT_TRUE(pinned.lost_before_sec.has_value());
    EXPECT_DOUBLE_EQ(*pinned.lost_before_sec, 2.5);
    EXPECT_DOUBLE_EQ(pinned.starts_at_sec, 3.0);
    release_segments(engine, pinned.files);
    // A take that does not reach the segment lost nothing.
    pinned = pin_newest_segments(engine, 1);
    EXPECT_FALSE(pinned.lost_before_sec.has_value());
    EXPECT_DOUBLE_EQ(pinned.starts_at_sec, 0.0);
    release_segments(engine, pinned.files);
    // Trimmed down to the oldest listed, the segment still holds footage before its hole.
    list_ending_at(20);
    list_ending_at(25);
    ASSERT_EQ(engine.segments->with([](auto& l) { return l.front(); }), with_hole);
    pinned = pin_newest_segments(engine, 4);
    EXPECT_EQ(pinned.files.size(), 4u);
    EXPECT_DOUBLE_EQ(pinned.starts_at_sec, 3.0);
    release_segments(engine, pinned.files);
    list_ending_at(30);
    pinned = pin_newest_segments(engine, 4);
    EXPECT_EQ(pinned.files.size(), 4u);
    EXPECT_FALSE(pinned.lost_before_sec.has_value());
    EXPECT_DOUBLE_EQ(pinned.starts_at_sec, 0.0);
}

TEST(SegmentList, LoweringTheClipLengthTrimsTheSurplusInOneGo) {
    testing::TempDir dir;
    BufferEngine engine;
    engine.clip_length->store(30);
    engine.segment_length.store(kSegmentLength);
    for (int i = 0; i < 8; ++i) list_segment(engine, dir.path() / ("seg-" + std::to_string(i)));
    EXPECT_EQ(engine.segments->with([](auto& l) { return l.size(); }), 8u);
    list_segment(engine, dir.path() / "seg-8");
    EXPECT_EQ(engine.segments->with([](auto& l) { return l.size(); }), 8u);
    engine.clip_length->store(5);
    list_segment(engine, dir.path() / "seg-9");
    EXPECT_EQ(engine.segments->with([](auto& l) { return l.size(); }), 3u);
}

}  // namespace
}  // namespace zorvo
