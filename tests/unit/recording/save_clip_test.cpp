#include "recording/save_clip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "app/app_handle.h"
#include "media/encoder_choice.h"
#include "media/ffmpeg_runner.h"
#include "recording/replay_buffer.h"
#include "recording_fakes.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;

TEST(ClipPlan, TakesCeilOfClipOverFivePlusOneSegments) {
    EXPECT_EQ(segments_wanted(30, kSegmentLength), 7u);
    EXPECT_EQ(segments_wanted(7, kSegmentLength), 3u);
    EXPECT_EQ(segments_wanted(120, kSegmentLength), 25u);
    EXPECT_EQ(segments_wanted(5, kSegmentLength), 2u);
}

TEST(ClipPlan, SkipsWhatTheTakenSegmentsHoldBeyondTheClipByTheirRecordedLengths) {
    struct Case {
        uint64_t clip;
        std::vector<double> seconds;
        double skip;
    } cases[] = {
        {30, {5, 5, 5, 5, 5, 5, 5}, 5},
        // The newest segment was ended by the save after 1.3 s: the clip still ends with it.
        {30, {5.02, 4.98, 5.0, 5.01, 5.0, 4.99, 1.3}, 1.3},
        {30, {5.02, 4.98, 5.0, 5.01, 5.0, 4.99, 5.02, 0.05}, 5.07},
        // Less than the clip: all of it.
        {30, {5, 5}, 0},
        {7, {5.0, 5.0, 0.4}, 3.4},
        {5, {2.5, 0.2}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(clip_skip_seconds(c.clip, c.seconds), c.skip, 1e-9)
            << c.clip << "/" << c.seconds.size();
    }
}

TEST(ConcatList, NamesSegmentsBesideTheListAndEscapesQuotes) {
    EXPECT_EQ(concat_list_text({"/home/o'neil/buffer/seg-4.mp4", "/x\ny/seg-5.mp4"}),
              "file 'seg-4.mp4'\nfile 'seg-5.mp4'\n");
    EXPECT_EQ(concat_list_text({"/b/it's.mp4"}), "file 'it'\\''s.mp4'\n");
}

TEST(ConcatList, PlacesEachSegmentAtItsPredecessorsRecordedEnd) {
    EXPECT_EQ(concat_list_text({"/b/seg-4.mp4", "/b/seg-5.mp4"}, {4.9536784, 0.25}),
              "file 'seg-4.mp4'\nduration 4.953678\nfile 'seg-5.mp4'\nduration 0.250000\n");
}

class SaveClip : public ::testing::Test {
  protected:
    SaveClip() {
        set_force_software_encoder(true);
        folder = rec.app.temp.path() / "data" / "buffer";
        fs::create_directories(folder);
    }
    // A running buffer with `count` listed segments, without its thread; of the given lengths,
    // else of 5 s each.
    void fake_buffer(int count, uint64_t clip, const std::vector<double>& seconds = {}) {
        BufferEngine& engine = rec.app.state.buffer;
        engine.running->store(true);
        engine.clip_length->store(clip);
        engine.segment_length.store(kSegmentLength);
        for (int i = 0; i < count; ++i) {
            fs::path seg = folder / ("seg-" + std::to_string(i) + ".mp4");
            testing::write_bytes(seg, 4096);
            list_segment(
                engine, seg,
                size_t(i) < seconds.size() ? std::optional(seconds[size_t(i)]) : std::nullopt);
        }
    }
    RecordingApp rec;
    fs::path folder;
};

TEST_F(SaveClip, RefusesWhileTheBufferIsOffOrStillEmpty) {
    Status off = save_last_clip(rec.handle());
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(fmt_error(off.error()), "Enable Save clip buffer in settings first");
    fake_buffer(0, 30);
    Status empty = save_last_clip(rec.handle());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(fmt_error(empty.error()), "no buffered footage yet");
    EXPECT_TRUE(rec.ffmpeg.runs.empty());
}

TEST_F(SaveClip, JoinsTheNewestSegmentsWithTheClipArgumentsAndRoutesAValidClip) {
    fake_buffer(8, 30);
    ASSERT_TRUE(save_last_clip(rec.handle()).ok());
    auto saves = rec.ffmpeg.runs_with("concat");
    ASSERT_EQ(saves.size(), 1u);
    const auto& args = saves[0];
    fs::path list = args[8];
    EXPECT_EQ(list.parent_path(), folder);
    EXPECT_TRUE(list.filename().string().starts_with("seg-1."));  // the oldest of the 7 newest
    EXPECT_FALSE(fs::exists(list));
    std::vector<std::string> head(args.begin(), args.begin() + 17);
    std::vector<std::string> want{"-y",     "-fflags", "+genpts",     "-f",  "concat",   "-safe",
                                  "0",      "-i",      list.string(), "-ss", "5.000000", "-vf",
                                  "fps=60", "-vsync",  "cfr",         "-r",  "60"};
    EXPECT_EQ(head, want);
    std::vector<std::string> tail(args.end() - 13, args.end() - 1);
    EXPECT_EQ(tail,
              (std::vector<std::string>{"-map", "0:v:0", "-map", "0:a?", "-c:a", "aac", "-b:a",
                                        "192k", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}));
    // The clip is checked before it is handed on.
    EXPECT_EQ(rec.ffmpeg.runs.back()[0], "-v");
    // The re-encode and its check give way to the buffer's capture, which keeps running.
    EXPECT_EQ(rec.ffmpeg.nice_increments, (std::vector<int>{kBackgroundNice, kBackgroundNice}));
    auto names = rec.app.events.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "local-saved"), names.end());
}

TEST_F(SaveClip, SkipsByTheTakenSegmentsRecordedLengths) {
    // The newest, ended by a save, is short; an older one ran long on a busy machine.
    fake_buffer(8, 30, {5, 5, 5.4, 5, 5, 5, 5, 2.25});
    ASSERT_TRUE(save_last_clip(rec.handle()).ok());
    auto saves = rec.ffmpeg.runs_with("concat");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0][10], "2.650000");  // 5.4 + 5 × 5 + 2.25 - 30
}

TEST_F(SaveClip, RefusesFootageThatEndsMoreThanASegmentBeforeTheSaveAndSaysHowOld) {
    using std::chrono::milliseconds;
    const std::string behind = "The clip buffer is behind: its newest footage ends ";
    const std::string busy = " s before the save (the computer is too busy)";
    // A buffer that fell behind on a busy machine: its newest segment ended this long ago. The
    // limit is the running buffer's segment length, which tests may shorten or lengthen.
    struct Case {
        milliseconds segment;
        double ended_ago;
        bool stale;
    };
    const Case cases[] = {
        {kSegmentLength, 1.0, false},       {kSegmentLength, 4.75, false},
        {kSegmentLength, 5.25, true},       {kSegmentLength, 26.7, true},
        {milliseconds(1000), 0.75, false},  {milliseconds(1000), 1.25, true},
        {milliseconds(60000), 26.7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.segment.count()) + " ms segments, footage " +
                     std::to_string(c.ended_ago) + " s old");
        const std::chrono::duration<double> limit = c.segment;
        forget_segments(rec.app.state.buffer, std::nullopt);
        fake_buffer(2, 5);
        rec.app.state.buffer.segment_length.store(c.segment);
        auto ended = std::chrono::steady_clock::now() -
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(c.ended_ago));
        testing::write_bytes(folder / "seg-2.mp4", 4096);
        list_segment(rec.app.state.buffer, folder / "seg-2.mp4", 5.0, ended);
        rec.ffmpeg.runs.clear();
        size_t joined = 0;
        // Saved twice: old footage is never handed out again as a new clip either.
        for (int save = 0; save < 2; ++save) {
            Status saved = save_last_clip(rec.handle());
            if (!c.stale) {
                // A machine that stalled the save past the limit rightly refuses it.
                const bool in_time = std::chrono::steady_clock::now() - ended <= limit;
                EXPECT_TRUE(saved.ok() || !in_time) << fmt_error(saved.error());
                joined += saved.ok() ? 1 : 0;
                continue;
            }
            ASSERT_FALSE(saved.ok());
            std::string text = fmt_error(saved.error());
            ASSERT_TRUE(text.starts_with(behind) && text.ends_with(busy)) << text;
            // How old, to the tenth of a second (later still on a slow machine).
            double age = std::atof(text.substr(behind.size()).c_str());
            EXPECT_GE(age, c.ended_ago - 0.05) << text;
            EXPECT_LT(age, c.ended_ago + 5) << text;
        }
        EXPECT_EQ(rec.ffmpeg.runs_with("concat").size(), joined);
    }
}

// Footage the buffer lost (a segment it dropped on a busy machine, or a stretch of a segment while
// the program stalled) leaves a hole: a clip never joins across it. It holds what came after the
// hole and, when that is shorter than the clip, the user is told.
TEST_F(SaveClip, NeverJoinsAcrossLostFootageAndSaysWhenTheClipIsShorterForIt) {
    struct Segment {
        // Where its picture ends, in seconds before the save, and how long it lasts.
        double ends_ago;
        double seconds;
        std::optional<HoleInSegment> hole = std::nullopt;
    };
    struct Case {
        std::string name;
        uint64_t clip;
        std::vector<Segment> listed;
        // How many of the newest segments the clip joins, and how much of them it skips.
        size_t joined;
        std::string skip;
        // What the user is told, or "" for nothing.
        std::string said;
    };
    const std::string busy = " while the computer was too busy";
    for (const Case& c : std::vector<Case>{
             {"a dropped segment within the clip",
              10,
              {{15, 5}, {10, 5}, {0, 5}},
              1,
              "0.000000",
              "The saved clip is 5.0 s long instead of 10 s: the buffer lost the 5.0 s before it" +
                  busy},
             {"two dropped segments, the newest ended by the save",
              10,
              {{14.9, 5}, {9.9, 5}, {0, 0.4}},
              1,
              "0.000000",
              "The saved clip is 0.4 s long instead of 10 s: the buffer lost the 9.5 s before it" +
                  busy},
             {"a hole older than the clip", 5, {{7, 1}, {0, 6}}, 1, "1.000000", ""},
             {"pictures that meet within a frame",
              10,
              {{10, 5}, {5, 4.999}, {0, 5}},
              3,
              "4.999000",
              ""},
             {"pictures that meet within a moment",
              10,
              {{10, 5}, {5, 4.6}, {0, 5}},
              3,
              "4.600000",
              ""},
             {"the program stalled inside the newest segment",
              10,
              {{10, 5}, {5, 5}, {0, 5, HoleInSegment{2.0, 4.5}}},
              1,
              "2.000000",
              "The saved clip is 3.0 s long instead of 10 s: the buffer lost the 4.5 s before it" +
                  busy},
             {"the program stalled inside the oldest segment the clip takes",
              5,
              {{5, 5, HoleInSegment{4.0, 1.0}}, {0, 5}},
              2,
              "5.000000",
              ""},
             {"the program stalled before the clip",
              5,
              {{10, 5, HoleInSegment{1.0, 2.0}}, {5, 5}, {0, 5}},
              2,
              "5.000000",
              ""},
         }) {
        SCOPED_TRACE(c.name);
        RecordingApp rec;
        set_force_software_encoder(true);
        fs::path buffer = rec.app.temp.path() / "data" / "buffer";
        fs::create_directories(buffer);
        BufferEngine& engine = rec.app.state.buffer;
        engine.running->store(true);
        engine.clip_length->store(c.clip);
        engine.segment_length.store(kSegmentLength);
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < c.listed.size(); ++i) {
            fs::path seg = buffer / ("seg-" + std::to_string(i) + ".mp4");
            testing::write_bytes(seg, 4096);
            auto ago = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(c.listed[i].ends_ago));
            list_segment(engine, seg, c.listed[i].seconds, now - ago, c.listed[i].hole);
        }
        size_t joined = 0;
        std::string skip;
        rec.ffmpeg.during_run = [&](const std::vector<std::string>& args) {
            if (std::find(args.begin(), args.end(), "concat") == args.end()) return;
            skip = *(std::find(args.begin(), args.end(), "-ss") + 1);
            std::ifstream list(*(std::find(args.begin(), args.end(), "-i") + 1));
            for (std::string line; std::getline(list, line);) {
                if (line.starts_with("file '")) ++joined;
            }
        };
        Status saved = save_last_clip(rec.handle());
        ASSERT_TRUE(saved.ok()) << fmt_error(saved.error());
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(skip, c.skip);
        EXPECT_TRUE(testing::capture_errors(rec.app).empty());
        auto notices = testing::capture_notices(rec.app);
        if (c.said.empty()) {
            EXPECT_TRUE(notices.empty()) << notices.front().payload;
        } else {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].payload.find(c.said), std::string::npos) << notices[0].payload;
        }
        auto names = rec.app.events.names();
        EXPECT_NE(std::find(names.begin(), names.end(), "local-saved"), names.end());
    }
}

TEST_F(SaveClip, AFailedRunKeepsTheSegmentsRemovesTheListAndReportsTheError) {
    fake_buffer(2, 30);
    rec.ffmpeg.fail_when = "concat";
    Status saved = save_last_clip(rec.handle());
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(fmt_error(saved.error()).find("No space left on device"), std::string::npos);
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_EQ(e.path().string().find("concat"), std::string::npos) << e.path();
    }
    EXPECT_TRUE(fs::exists(folder / "seg-0.mp4"));
    EXPECT_TRUE(fs::exists(folder / "seg-1.mp4"));
}

}  // namespace
}  // namespace zorvo
