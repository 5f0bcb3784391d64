/*
 * Tests the ffmpeg runner and encoder choice against the fake program that FakeFfmpeg scripts.
 * Each test writes the fake's replies (exit code, error text, output text, output file, sleep),
 * runs it, then checks the error text or reads back the argument lists and nice values the fake
 * recorded. The cases cover splitting output lines, naming temporary outputs, turning ffmpeg's
 * words into the program's (bad input files, full disks, a program that cannot start), and the
 * watchdog's time, stall and exit limits. They also cover process priority, and encoder probing
 * with each encoder's quality options.
 */
#include "media/ffmpeg_runner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "media/encoder_choice.h"
#include "media/fake_ffmpeg.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

using testing::FakeFfmpeg;

// A final "\r\n" or "\n" ends the last line instead of opening an empty one, but "a\n\n" leaves an
// empty last line. Empty text has no line at all (nullopt).
TEST(LastOutputLine, SplitsAtLineFeedsAndDropsACarriageReturnBeforeOne) {
    struct Case {
        std::string text;
        std::optional<std::string> line;
    };
    for (const Case& c : std::vector<Case>{{"a\nb", "b"},
                                           {"a\nb\r\n", "b"},
                                           {"a\n\n", ""},
                                           {"first\nsecond\n", "second"},
                                           {"only", "only"},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(last_output_line(c.text), c.line) << c.text;
    }
}

// ".tmp." goes before the last extension. A name without one, including a dot file whose only dot
// leads, gets ".tmp." added at the end.
TEST(TempOutputPath, InsertsTmpBeforeTheExtension) {
    struct Case {
        std::string target, temp;
    };
    for (const Case& c : std::vector<Case>{{"/v/clip.mp4", "/v/clip.tmp.mp4"},
                                           {"/v/zorvo-17.mp4", "/v/zorvo-17.tmp.mp4"},
                                           {"/v/clip", "/v/clip.tmp."},
                                           {"/v/.hidden", "/v/.hidden.tmp."},
                                           {"/v/a.b.gif", "/v/a.b.tmp.gif"}}) {
        EXPECT_EQ(temp_output_path(c.target).string(), c.temp);
    }
}

TEST(FfmpegPath, IsTheProgramBesideTheExecutable) {
    EXPECT_EQ(ffmpeg_path().filename(), "ffmpeg");
    EXPECT_TRUE(ffmpeg_path().is_absolute());  // the fake lies beside this test binary
}

// Arguments with spaces, quotes, newlines and an empty string arrive unchanged and in order. Error
// output alone does not fail a run that exits 0.
TEST(RunFfmpeg, PassesTheArgumentsExactlyAndSucceedsOnExitZero) {
    FakeFfmpeg fake;
    fake.reply(-1, 0, "noise\n");
    std::vector<std::string> args{"-y", "-i", "/a b/c'd.mp4", "-vf", "x=1\n2", ""};
    EXPECT_TRUE(run_ffmpeg(fake.context(), args).ok());
    EXPECT_EQ(fake.calls(), std::vector<std::vector<std::string>>{args});
}

// The message is "ffmpeg: " plus the last line of the error output. Empty output gives "ffmpeg
// error", a trailing blank line gives an empty tail, and an invalid byte becomes the UTF-8
// replacement character.
TEST(RunFfmpeg, ReportsTheLastLineOfTheErrorOutput) {
    struct Case {
        std::string err;
        std::string message;
    };
    for (const Case& c :
         std::vector<Case>{{"first\nsecond\n", "ffmpeg: second"},
                           {"", "ffmpeg: ffmpeg error"},
                           {"oops\n\n", "ffmpeg: "},
                           {"bad \xff byte\r\n", "ffmpeg: bad \xEF\xBF\xBD byte"}}) {
        FakeFfmpeg fake;
        fake.reply(-1, 1, c.err);
        Status ran = run_ffmpeg(fake.context(), {"-i", "x"});
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error(), AppError::message(c.message));
    }
}

// ffmpeg names a checked file by the descriptor it inherited; the user is told of the file by
// the name they know, in the program's words, and the log keeps what ffmpeg said.
TEST(RunFfmpeg, TellsWhatWasWrongWithTheFileByItsName) {
    testing::TempDir dir;
    // A zero-byte file and a four-byte one: the same ffmpeg words are told as "empty" or "damaged"
    // by the file's own size.
    std::ofstream(dir / "empty.mp4", std::ios::binary);
    std::ofstream(dir / "cut.mp4", std::ios::binary) << "ftyp";
    struct Case {
        const char* file;
        // "IN" stands for the path ffmpeg read the file by.
        std::string err;
        const char* product;
        std::string message;
    };
    const Case cases[] = {
        {"empty.mp4", "IN: Invalid data found when processing input\n", "a GIF",
         "empty.mp4 could not be read: the file is empty"},
        {"cut.mp4", "IN: Invalid data found when processing input\n", "a GIF",
         "cut.mp4 could not be read: the file is damaged or incomplete"},
        {"cut.mp4",
         "Cannot determine format of input stream 0:0 after EOF\nError marking filters as "
         "finished\nConversion failed!\n",
         "", "cut.mp4 could not be read: the file is damaged or incomplete"},
        {"cut.mp4", "Output #0, gif, to 'x.gif':\nOutput file #0 does not contain any stream\n",
         "a GIF", "cut.mp4 has no picture to make a GIF from"},
        {"cut.mp4", "Output file #0 does not contain any stream\n", "", "cut.mp4 has no picture"},
        // Other failures keep ffmpeg's words, with the file's name for its path.
        {"cut.mp4", "IN: End of file\n", "a GIF", "ffmpeg: cut.mp4: End of file"},
        // A longer path that begins like it is another file's.
        {"cut.mp4", "IN2: Invalid data found when processing input\n", "",
         "ffmpeg: IN2: Invalid data found when processing input"},
    };
    // Replaces each "IN" with the path and resumes after the inserted path, so an "IN" inside the
    // path is not replaced again.
    auto with_path = [](std::string text, const std::string& path) {
        for (size_t at = text.find("IN"); at != std::string::npos; at = text.find("IN", at)) {
            text.replace(at, 2, path);
            at += path.size();
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const std::string path = (dir / c.file).string();
        const std::string err = with_path(c.err, path);
        FakeFfmpeg fake;
        fake.reply(-1, 1, err);
        FfmpegContext context = fake.context();
        // Maps the path ffmpeg sees to the name the user knows; only errors naming that exact path
        // are rewritten, so "IN2" keeps ffmpeg's words.
        context.input_names = {{path, c.file}};
        FfmpegRunOptions options;
        options.product = c.product;
        ::testing::internal::CaptureStderr();
        Status ran = run_ffmpeg(context, {"-i", path, "out"}, options);
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error().text(), with_path(c.message, path));
        EXPECT_NE(log.find("[ffmpeg] stderr:\n" + err), std::string::npos) << log;
    }
}

// ffmpeg ends a write that failed with "Conversion failed!": a full disk, said earlier in the
// system's words, is said in the program's, with the folder of the output.
TEST(RunFfmpeg, AFullDiskIsSaidWithTheFolderOfTheOutput) {
    // The folder is taken from the last argument, the output path. "No space left" and "Disk quota
    // exceeded" are both found in earlier lines, and ffmpeg's last line follows in parentheses.
    struct Case {
        std::string err;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"av_interleaved_write_frame(): No space left on device\nConversion failed!\n",
              "The disk is full: no room is left in /v/My Clips (ffmpeg: Conversion failed!)"},
             {"Error writing trailer of /v/My Clips/out.tmp.png: Disk quota exceeded\n",
              "Your disk quota is used up: no room is left in /v/My Clips (ffmpeg: Error writing "
              "trailer of /v/My Clips/out.tmp.png: Disk quota exceeded)"}}) {
        FakeFfmpeg fake;
        fake.reply(-1, 1, c.err);
        Status ran = run_ffmpeg(fake.context(), {"-i", "x", "/v/My Clips/out.tmp.png"});
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(fmt_error(ran.error()), c.message);
    }
}

// The start failure carries the system's text and error number.
TEST(RunFfmpeg, AProgramThatCannotStartIsReported) {
    FakeFfmpeg fake;
    FfmpegContext missing{fake.processes, "/nonexistent/ffmpeg", fake.encoders};
    Status ran = run_ffmpeg(missing, {"-version"});
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().text(), "ffmpeg failed to start: No such file or directory (os error 2)");
}

// The fake sleeps 30 s and each case sets one limit. The times in the message are whole seconds,
// so 300 ms reads as "0 s".
TEST(RunFfmpeg, TheWatchdogStopsAHungFfmpegAndSaysSo) {
    struct Case {
        std::chrono::milliseconds time_limit, stall_limit;
        std::string message;
    };
    using std::chrono::milliseconds;
    for (const Case& c : std::vector<Case>{
             {milliseconds(300), milliseconds(0), "ffmpeg: stopped after 0 s without finishing"},
             {milliseconds(0), milliseconds(1000), "ffmpeg: stopped after 1 s without progress"},
         }) {
        FakeFfmpeg fake;
        fake.reply(-1, 0, "", "", nullptr, "30");
        FfmpegRunOptions options;
        options.time_limit = c.time_limit;
        options.stall_limit = c.stall_limit;
        Status ran = run_ffmpeg(fake.context(), {"-i", "x"}, options);
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error().text(), c.message);
    }
}

// Moving a long file's index to its front, ffmpeg says nothing until it is done, but its output
// file changes as it goes: that is progress. A run whose streams and output both stand still has
// hung.
TEST(RunFfmpeg, TheWatchdogCountsChangesOfTheOutputFileAsProgress) {
    // The fake writes a 4096-byte output. With a grow or rewrite script it keeps changing that
    // file, and the run must finish. Without one it sleeps 30 s untouched, and the 2 s stall limit
    // must stop it.
    struct Case {
        std::string name;
        // The fake's reply file and its text; none for a run that only sleeps.
        std::string change, script;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"grows its output", "grow", "30 0.1", ""},
             {"rewrites its output in place", "rewrite", "30 0.1", ""},
             {"leaves its output as it is", "", "", "ffmpeg: stopped after 2 s without progress"},
         }) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg fake;
        const std::string output = (fake.dir.path() / "out.mp4").string();
        const std::string whole(4096, 'm');
        fake.reply(-1, 0, "", "", &whole, c.change.empty() ? "30" : "");
        if (!c.change.empty()) fake.also(-1, c.change, c.script);
        FfmpegRunOptions options;
        // Wide margins: a loaded machine may hold the fake between its writes. The fake runs
        // silently for about twice this long.
        options.stall_limit = std::chrono::milliseconds(2000);
        Status ran = run_ffmpeg(fake.context(), {"-i", "x", output}, options);
        if (c.message.empty()) {
            EXPECT_TRUE(ran.ok()) << fmt_error(ran.error());
        } else {
            ASSERT_FALSE(ran.ok());
            EXPECT_EQ(ran.error().text(), c.message);
        }
    }
}

// ffmpeg closes its streams as it exits; one that closed them and hangs on is ended, not waited
// for without end.
TEST(RunFfmpeg, AnFfmpegThatClosesItsOutputButDoesNotExitIsEndedAndSaysSo) {
    // The fake closes its output after one progress line and lingers 60 s. The 1 s exit limit must
    // end it with its own message, not a stall or time message.
    FakeFfmpeg fake;
    fake.reply(-1, 0, "frame=1\n").also(-1, "linger", "60");
    FfmpegRunOptions options;
    options.exit_limit = std::chrono::milliseconds(1000);
    Status ran = run_ffmpeg(fake.context(), {"-i", "x", "out.mp4"}, options);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().text(), "ffmpeg: stopped 1 s after it closed its output without exiting");
}

// The first run keeps the test's own nice value. The background run adds kBackgroundNice, capped
// at 19, the highest nice value.
TEST(RunFfmpeg, FfmpegRunsAtTheProgramsPriorityUnlessTheCallerLowersIt) {
    FakeFfmpeg fake;
    fake.reply(-1, 0);
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_TRUE(run_ffmpeg(fake.context(), {"-i", "x"}).ok());
    FfmpegRunOptions background;
    background.nice_increment = kBackgroundNice;
    ASSERT_TRUE(run_ffmpeg(fake.context(), {"-i", "x"}, background).ok());
    EXPECT_EQ(fake.call_nice(0), own);
    EXPECT_EQ(fake.call_nice(1), std::min(19, own + kBackgroundNice));
}

// Encoder names sit in the second column; the legend and rule lines above them are not entries.
const char* kListing =
    "Encoders:\n"
    " V..... = Video\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC (codec h264)\n"
    " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
    " V....D h264_qsv             H.264 (Intel Quick Sync Video acceleration) (codec h264)\n";

// A name counts only as the second word of an entry line: elsewhere in a line, alone on a line, or
// in an empty listing it does not.
TEST(EncoderListed, MatchesTheSecondWordOnly) {
    EXPECT_TRUE(encoder_listed(kListing, "h264_nvenc"));
    EXPECT_FALSE(encoder_listed(" V....D other   like h264_amf does\n", "h264_amf"));
    EXPECT_FALSE(encoder_listed("h264_amf\n", "h264_amf"));
    EXPECT_FALSE(encoder_listed("", "h264_nvenc"));
}

// Run 0 lists encoders, run 1 test-encodes with NVENC and exits 1, and run 2 test-encodes with QSV
// and passes, so QSV is chosen and libx264 is never probed. Index 8 of a test-encode call is the
// codec name.
TEST(EncoderChoice, TakesTheFirstListedCandidateThatEncodes) {
    if (!hardware_candidates().empty() && hardware_candidates()[0] == FfmpegEncoder::Vaapi) {
        GTEST_SKIP() << "a VAAPI device changes the probe order on this machine";
    }
    FakeFfmpeg fake;
    fake.reply(0, 0, "", kListing).reply(1, 1, "no device\n").reply(2, 0);
    EXPECT_EQ(fake.encoders.choice(fake.context()), FfmpegEncoder::Qsv);
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-hide_banner", "-encoders"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-f",
                                                  "lavfi", "-i", "color=c=black:s=2x2:d=0.1",
                                                  "-c:v", "h264_nvenc", "-an", "-f", "null", "-"}));
    EXPECT_EQ(calls[2][8], "h264_qsv");
}

// With no hardware encoder listed, only the listing runs and the software options are built with
// the given quality.
TEST(EncoderChoice, FallsBackToLibx264WhenNothingUsableIsListed) {
    FakeFfmpeg fake;
    fake.reply(0, 0, "", " V....D libx264  libx264 H.264\n");
    EXPECT_EQ(fake.encoders.choice(fake.context()), FfmpegEncoder::Libx264);
    EXPECT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(encoder_args(fake.context(), 20, false),
              (std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"}));
}

// A program that cannot start gives the software encoder and an empty listing, not an error.
TEST(EncoderChoice, WithoutFfmpegTheChoiceIsLibx264) {
    FakeFfmpeg fake;
    FfmpegContext missing{fake.processes, "/nonexistent/ffmpeg", fake.encoders};
    EXPECT_EQ(fake.encoders.choice(missing), FfmpegEncoder::Libx264);
    EXPECT_EQ(fake.encoders.encoder_list(missing), "");
}

// Every run sleeps 0.2 s so the two threads overlap. They share one probe: the listing and the
// passing NVENC test, two runs in all.
TEST(EncoderChoice, TwoThreadsStartingTogetherProbeOnce) {
    FakeFfmpeg fake;
    fake.reply(-1, 0, "", kListing, nullptr, "0.2");
    FfmpegContext context = fake.context();
    FfmpegEncoder a{}, b{};
    std::thread first([&] { a = fake.encoders.choice(context); });
    std::thread second([&] { b = fake.encoders.choice(context); });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    // The listing and the first candidate's test pass; nothing is probed twice.
    EXPECT_EQ(fake.calls().size(), 2u);
}

TEST(EncoderArgs, GivesEachEncodersConstantQualityOptions) {
    using V = std::vector<std::string>;
    EXPECT_EQ(encoder_args_for(FfmpegEncoder::Nvenc, 20),
              (V{"-c:v", "h264_nvenc", "-preset", "p5", "-cq", "20"}));
    EXPECT_EQ(encoder_args_for(FfmpegEncoder::Qsv, 20),
              (V{"-c:v", "h264_qsv", "-global_quality", "20"}));
    EXPECT_EQ(encoder_args_for(FfmpegEncoder::Amf, 7),
              (V{"-c:v", "h264_amf", "-rc", "cqp", "-qp_i", "7", "-qp_p", "7"}));
    EXPECT_EQ(encoder_args_for(FfmpegEncoder::Vaapi, 20),
              (V{"-c:v", "h264_vaapi", "-rc_mode", "CQP", "-qp", "20"}));
}

TEST(ConfiguredEncoderArgs, TheForceSoftwareFlagSkipsTheProbe) {
    FakeFfmpeg fake;
    set_force_software_encoder(true);
    auto args = configured_encoder_args(fake.context(), 18);
    // The global flag is cleared before the checks, so a failing check cannot leave it set for
    // later tests.
    set_force_software_encoder(false);
    EXPECT_EQ(args,
              (std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"}));
    EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
}  // namespace zorvo
