// Start-up finds what an earlier run left of its captures when it was killed, crashed or ran out
// of disk at each stage of making them, laid out as that stage leaves it, and the real ffmpeg
// finishes, names or removes it.
#include "recording/unfinished_captures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "capture/audio_capture.h"
#include "core/atomic_file.h"
#include "media/encoder_choice.h"
#include "platform/linux/posix_process_runner.h"
#include "recording/recording_note.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording/segment_store.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/folder_listing.h"
#include "support/small_file_system.h"
#include "support/test_clip.h"
#include "unit/recording/recording_fakes.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::names_in;
using testing::run_output;

// A capture of an earlier run, and one this run names after start-up.
constexpr const char* kEarlier = "zorvo-1600000000000000000";
constexpr const char* kThisRun = "zorvo-1800000000000000000";

// A path as one word of a shell command line.
std::string quoted(const fs::path& path) {
    return testing::shell_quoted(path.string());
}

// What ffprobe finds in a video: its picture's size, whether it has sound, and how long it is.
struct Probe {
    std::string size;
    bool sound = false;
    double seconds = 0;
};
Probe probe(const fs::path& video) {
    Probe out;
    out.size = run_output(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
        "-of csv=s=x:p=0 " +
        quoted(video));
    while (!out.size.empty() && out.size.back() == '\n') out.size.pop_back();
    out.sound = !run_output(
                     "ffprobe -v error -select_streams a -show_entries stream=index -of "
                     "csv=p=0 " +
                     quoted(video))
                     .empty();
    out.seconds = std::atof(
        run_output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(video))
            .c_str());
    return out;
}

bool decodes(const fs::path& video) {
    int code = -1;
    std::string errors =
        run_output("ffmpeg -v error -i " + quoted(video) + " -f null - 2>&1", &code);
    return code == 0 && errors.empty();
}

class UnfinishedCaptures : public ::testing::Test {
  protected:
    UnfinishedCaptures() {
        set_force_software_encoder(true);
        app.processes.delegate = &runner;
        videos = videos_folder(app.handle()).value();
        sounds = local_app_subfolder(app.handle(), "recordings").value();
    }

    // A picture of `seconds` without sound, as the capture writes its raw file.
    void picture(const fs::path& file, double seconds = 3, int width = 320, int height = 240) {
        testing::TestClip clip;
        clip.tone_hz = 0;
        clip.seconds = seconds;
        clip.width = width;
        clip.height = height;
        auto made = testing::make_test_clip(clip, file);
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    // A whole clip with sound, as a save or a finishing makes it.
    void whole_clip(const fs::path& file, double seconds = 3) {
        testing::TestClip clip;
        clip.seconds = seconds;
        auto made = testing::make_test_clip(clip, file);
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    // The recording's sound folder with a system and a microphone WAV of `seconds`.
    fs::path sound(const std::string& stem, double seconds = 3) {
        fs::path folder = sounds / stem;
        fs::create_directories(folder);
        for (const char* name : {kSystemSoundFile, kMicrophoneSoundFile}) {
            int code = -1;
            std::string out =
                run_output("ffmpeg -v error -y -f lavfi -i sine=frequency=440:d=" +
                               testing::seconds_text(seconds) + " -ac 2 -ar 48000 -c:a pcm_s16le " +
                               quoted(folder / name) + " 2>&1",
                           &code);
            EXPECT_EQ(code, 0) << out;
        }
        return folder;
    }
    void note(const std::string& stem, const RecordingNote& note) {
        write_recording_note(app.handle(), videos / (stem + ".mp4"), note);
    }
    // Start-up's recovery, with the names this run makes coming after it.
    std::vector<std::string> recover() {
        app.clock.filetime = kFiletimeUnixEpoch + 17'000'000'000'000'000;
        return recover_unfinished_captures(app.handle(), app.capture_times.next());
    }
    std::string told() {
        std::string all;
        for (const auto& line : recover()) all += line + "\n";
        return all;
    }

    testing::FakeApp app;
    PosixProcessRunner runner;
    fs::path videos;
    fs::path sounds;
};

RecordingNote stopped_note() {
    RecordingNote note;
    note.fps = 25;
    note.lead_sec = 0.0;
    note.microphone_lead_sec = 0.0;
    note.video_sec = 3.0;
    return note;
}

// Killed while the recording was being finished: its raw picture, its sound and its note.
TEST_F(UnfinishedCaptures, ARecordingKilledWhileItWasFinishedIsFinishedWithItsSound) {
    const std::string stem = kEarlier;
    picture(videos / (stem + ".raw.mp4"));
    sound(stem);
    note(stem, stopped_note());
    // Its re-encode was under way.
    testing::write_bytes(videos / (stem + ".raw.video.tmp.tmp.mp4"), 3000);

    std::string text = told();

    const fs::path final_video = videos / (stem + ".mp4");
    EXPECT_NE(text.find("finished and saved as " + final_video.string() + "."), std::string::npos)
        << text;
    EXPECT_EQ(names_in(videos), std::vector<std::string>{stem + ".mp4"});
    EXPECT_TRUE(decodes(final_video));
    Probe made = probe(final_video);
    EXPECT_TRUE(made.sound);
    EXPECT_NEAR(made.seconds, 3.0, 0.2);
    EXPECT_EQ(made.size, "320x240");
    EXPECT_EQ(names_in(sounds), std::vector<std::string>{});
    // Done once: the next start finds nothing.
    EXPECT_EQ(recover(), std::vector<std::string>{});
}

// A recording killed while it was recorded has no note of its stop: its sound is placed from
// the end, where the capture and the sound were cut off together. Its area is cropped as noted
// at its start.
TEST_F(UnfinishedCaptures, ARecordingKilledWhileRecordingIsCroppedAsItsStartNoted) {
    const std::string stem = kEarlier;
    picture(videos / (stem + ".raw.mp4"));
    sound(stem, 3.5);
    RecordingNote started;
    started.fps = 25;
    started.crop = AreaCrop{16, 8, 160, 120};
    note(stem, started);

    std::string text = told();

    const fs::path final_video = videos / (stem + ".mp4");
    EXPECT_NE(text.find(final_video.string()), std::string::npos) << text;
    Probe made = probe(final_video);
    EXPECT_EQ(made.size, "160x120");
    EXPECT_TRUE(made.sound);
    EXPECT_NEAR(made.seconds, 3.0, 0.2);
}

// Each stage that leaves a final video's temporary file, and what start-up makes of it.
struct TemporaryCase {
    const char* stage;
    // The file left: ".tmp.mp4" (the unchecked final) or ".tmp.tmp.mp4" (the mux's output).
    const char* ending;
    // What it holds: "whole", "half" (cut off in the middle), "nothing".
    const char* holds;
    // The recording's raw file and sound are still there.
    bool from_a_recording;
    // What start-up says, and the files the videos folder then holds.
    const char* told;
    std::vector<std::string> files;
};

TEST_F(UnfinishedCaptures, ATemporaryFileIsNamedWhenItDecodesAndRemovedWhenItHoldsNothing) {
    const std::string stem = kEarlier;
    const std::string mp4 = stem + ".mp4";
    const TemporaryCase cases[] = {
        {"a clip killed while ffmpeg wrote it, which the orphaned ffmpeg finished",
         ".tmp.mp4",
         "whole",
         false,
         "A clip Zorvo had not finished saving is saved as ",
         {mp4}},
        {"a recording killed during its final check",
         ".tmp.mp4",
         "whole",
         true,
         "A recording Zorvo had not finished is saved as ",
         {mp4}},
        {"a clip killed before ffmpeg wrote a picture",
         ".tmp.mp4",
         "nothing",
         false,
         "A clip Zorvo had not finished saving held no picture and was removed.",
         {}},
        {"a recording killed while its sound was muxed",
         ".tmp.tmp.mp4",
         "half",
         true,
         "A recording Zorvo had not finished was finished and saved as ",
         {mp4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        fs::remove_all(videos);
        fs::remove_all(sounds);
        fs::create_directories(videos);
        fs::create_directories(sounds);
        const fs::path temporary = videos / (stem + c.ending);
        if (std::string(c.holds) == "nothing") {
            testing::write_bytes(temporary, 8192);
            // Long untouched: no orphaned ffmpeg writes it any more.
            fs::last_write_time(temporary, fs::file_time_type::clock::now() - 1h);
        } else {
            whole_clip(temporary);
        }
        if (std::string(c.holds) == "half")
            fs::resize_file(temporary, fs::file_size(temporary) / 2);
        if (c.from_a_recording) {
            picture(videos / (stem + ".raw.mp4"));
            sound(stem);
            note(stem, stopped_note());
        }

        std::string text = told();

        EXPECT_NE(text.find(c.told), std::string::npos) << text;
        EXPECT_EQ(names_in(videos), c.files);
        if (!c.files.empty()) {
            EXPECT_NE(text.find((videos / mp4).string()), std::string::npos) << text;
            EXPECT_TRUE(decodes(videos / mp4));
            EXPECT_TRUE(probe(videos / mp4).sound);
            EXPECT_NEAR(probe(videos / mp4).seconds, 3.0, 0.2);
        }
        EXPECT_EQ(names_in(sounds), std::vector<std::string>{});
    }
}

// A full disk kept the picture without its sound; the next start adds it.
TEST_F(UnfinishedCaptures, ARecordingKeptWithoutItsSoundGetsItAtTheNextStart) {
    const std::string stem = kEarlier;
    const fs::path kept = videos / (stem + ".mp4");
    picture(kept);
    sound(stem);
    note(stem, stopped_note());

    std::string text = told();

    EXPECT_NE(text.find("The sound of the recording " + kept.string() + " was added to it."),
              std::string::npos)
        << text;
    EXPECT_EQ(names_in(videos), std::vector<std::string>{stem + ".mp4"});
    EXPECT_TRUE(decodes(kept));
    EXPECT_TRUE(probe(kept).sound);
    EXPECT_EQ(names_in(sounds), std::vector<std::string>{});
}

// Where the recording's note and sound lie when a start finds no room to finish it.
struct FullDiskRecovery {
    const char* name;
    // On the disk that is full, with the videos, or on another with room.
    bool data_on_the_full_disk;
    // What the picture is kept as until there is room: under the recording's name once the note
    // says it is the raw capture, else as the raw file.
    const char* kept_as;
};

void PrintTo(const FullDiskRecovery& c, std::ostream* out) {
    *out << c.name;
}

class UnfinishedCapturesOnAFullDisk : public UnfinishedCaptures,
                                      public ::testing::WithParamInterface<FullDiskRecovery> {};

// A start that finds no room to finish a recording keeps its picture apart from its sound, which
// stays with its note, as the recording's own finishing leaves them on a full disk: a later start
// with room finishes the recording with its sound and its crop.
TEST_P(UnfinishedCapturesOnAFullDisk, KeepsThePictureAndTheSoundApartUntilThereIsRoom) {
    auto small = testing::on_small_file_system("4m");
    if (!small) return;
    app.folders.videos_folder = *small / "Videos";
    if (GetParam().data_on_the_full_disk) app.folders.local_folder = *small / "data";
    videos = videos_folder(app.handle()).value();
    sounds = local_app_subfolder(app.handle(), "recordings").value();
    const std::string stem = kEarlier;
    picture(videos / (stem + ".raw.mp4"));
    const fs::path sound_folder = sound(stem);
    RecordingNote cropped = stopped_note();
    cropped.crop = AreaCrop{16, 8, 160, 120};
    note(stem, cropped);
    testing::fill_file_system(*small / "filler");

    std::string text = told();

    const fs::path kept = videos / (stem + GetParam().kept_as);
    EXPECT_NE(text.find("The disk is full: no room is left in " + videos.string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Its picture is kept as " + kept.string() + ", without sound."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Its sound is kept as " + (sound_folder / kSystemSoundFile).string() +
                        " and " + (sound_folder / kMicrophoneSoundFile).string() +
                        "; Zorvo adds it to the recording when it next starts."),
              std::string::npos)
        << text;
    EXPECT_EQ(names_in(videos), std::vector<std::string>{kept.filename().string()});
    EXPECT_EQ(names_in(sound_folder),
              (std::vector<std::string>{kMicrophoneSoundFile, kSystemSoundFile}));

    // Room again: the next start makes the recording whole.
    fs::remove(*small / "filler");
    text = told();

    const fs::path finished = videos / (stem + ".mp4");
    EXPECT_NE(text.find(finished.string()), std::string::npos) << text;
    EXPECT_EQ(names_in(videos), std::vector<std::string>{stem + ".mp4"});
    EXPECT_TRUE(decodes(finished));
    Probe made = probe(finished);
    EXPECT_TRUE(made.sound);
    EXPECT_NEAR(made.seconds, 3.0, 0.2);
    EXPECT_EQ(made.size, "160x120");
    EXPECT_EQ(names_in(sounds), std::vector<std::string>{});
}

const FullDiskRecovery kFullDiskRecoveries[] = {
    {"DataOnAnotherDisk", false, ".mp4"},
    {"DataOnTheFullDisk", true, ".raw.mp4"},
};

INSTANTIATE_TEST_SUITE_P(Folders, UnfinishedCapturesOnAFullDisk,
                         ::testing::ValuesIn(kFullDiskRecoveries),
                         [](const auto& info) { return std::string(info.param.name); });

// The raw picture kept under the recording's name is finished as its stop would have finished it.
TEST_F(UnfinishedCaptures, AKeptRawPictureIsFinishedCroppedAndWithItsSound) {
    const std::string stem = kEarlier;
    const fs::path kept = videos / (stem + ".mp4");
    picture(kept);
    sound(stem);
    RecordingNote kept_raw = stopped_note();
    kept_raw.crop = AreaCrop{0, 0, 200, 100};
    kept_raw.kept_unencoded = true;
    note(stem, kept_raw);

    std::string text = told();

    EXPECT_NE(text.find("finished and saved as " + kept.string()), std::string::npos) << text;
    EXPECT_EQ(names_in(videos), std::vector<std::string>{stem + ".mp4"});
    EXPECT_EQ(probe(kept).size, "200x100");
    EXPECT_TRUE(probe(kept).sound);
    EXPECT_EQ(names_in(sounds), std::vector<std::string>{});
}

// What cannot be finished is shown where the user looks, and said where, whole.
TEST_F(UnfinishedCaptures, WhatCannotBeFinishedIsMovedBesideTheVideosAndTold) {
    const std::string stem = kEarlier;
    picture(videos / (stem + ".raw.mp4"));
    fs::path folder = sound(stem);
    // A microphone file that is no sound at all: the mux fails.
    testing::write_bytes(folder / kMicrophoneSoundFile, 4096, 'x');
    note(stem, stopped_note());

    std::string text = told();

    const fs::path picture_kept = videos / (stem + ".mp4");
    const fs::path system_kept = videos / (stem + "-system.wav");
    const fs::path mic_kept = videos / (stem + "-microphone.wav");
    EXPECT_NE(text.find("could not be finished"), std::string::npos) << text;
    EXPECT_NE(text.find("Its picture is kept as " + picture_kept.string() + ", without sound."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Its sound is kept as " + system_kept.string() + " and " +
                        mic_kept.string() + "."),
              std::string::npos)
        << text;
    EXPECT_EQ(names_in(videos), (std::vector<std::string>{stem + "-microphone.wav",
                                                          stem + "-system.wav", stem + ".mp4"}));
    EXPECT_TRUE(decodes(picture_kept));
    EXPECT_EQ(names_in(sounds), std::vector<std::string>{});
    // Told once: nothing is hidden any more for the next start to find.
    EXPECT_EQ(recover(), std::vector<std::string>{});
}

// Sound whose picture the user deleted is theirs too.
TEST_F(UnfinishedCaptures, SoundWithoutItsPictureIsMovedBesideTheVideos) {
    const std::string stem = kEarlier;
    sound(stem);
    std::string text = told();
    EXPECT_NE(text.find((videos / (stem + "-system.wav")).string()), std::string::npos) << text;
    EXPECT_EQ(names_in(videos),
              (std::vector<std::string>{stem + "-microphone.wav", stem + "-system.wav"}));
}

// A name that is taken stays with its file.
TEST_F(UnfinishedCaptures, AVideoNeverTakesTheNameOfAnother) {
    const std::string stem = kEarlier;
    testing::write_bytes(videos / (stem + ".mp4"), 100, 'u');
    whole_clip(videos / (stem + ".tmp.mp4"));
    std::string text = told();
    EXPECT_NE(text.find((videos / (stem + "-2.mp4")).string()), std::string::npos) << text;
    EXPECT_EQ(fs::file_size(videos / (stem + ".mp4")), 100u);
    EXPECT_TRUE(decodes(videos / (stem + "-2.mp4")));
}

// The captures this run makes while the recovery runs are not touched: a recording in progress,
// a save in progress, and their sound.
TEST_F(UnfinishedCaptures, CapturesOfThisRunAreLeftAlone) {
    const std::string stem = kThisRun;
    picture(videos / (stem + ".raw.mp4"));
    testing::write_bytes(videos / (stem + ".tmp.mp4"), 8192);
    sound(stem);
    EXPECT_EQ(recover(), std::vector<std::string>{});
    EXPECT_EQ(names_in(videos), (std::vector<std::string>{stem + ".raw.mp4", stem + ".tmp.mp4"}));
    EXPECT_EQ(names_in(sounds), std::vector<std::string>{stem});
}

// ffmpeg, orphaned by the kill, still writes the clip when the program starts again: the clip is
// never removed while it is written, and is named once it is whole (at the next start at the
// latest, should the machine pause ffmpeg long enough to look finished).
TEST_F(UnfinishedCaptures, AClipAnOrphanedFfmpegStillWritesIsNamedOnceItIsWhole) {
    const std::string stem = kEarlier;
    const fs::path temporary = videos / (stem + ".tmp.mp4");
    const fs::path named = videos / (stem + ".mp4");
    testing::TestClip clip;
    clip.seconds = 4;
    // "-re" paces the reading, so the file is written over the clip's own length.
    std::vector<std::string> argv{"ffmpeg", "-re"};
    auto args = testing::test_clip_arguments(clip, temporary);
    argv.insert(argv.end(), args.begin(), args.end());
    testing::ChildProcess orphan(argv);
    ASSERT_TRUE(orphan.started());
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(temporary); }, 60s));

    std::string text = told();
    EXPECT_TRUE(fs::exists(temporary) || fs::exists(named)) << text;
    ASSERT_TRUE(orphan.wait_exit(120s).has_value());
    if (!fs::exists(named)) text = told();

    EXPECT_NE(text.find("A clip Zorvo had not finished saving is saved as " + named.string()),
              std::string::npos)
        << text;
    EXPECT_EQ(names_in(videos), std::vector<std::string>{stem + ".mp4"});
    EXPECT_TRUE(decodes(named));
}

// The real ffmpeg, but the save's own run writes the given clip, or fails after writing part of
// its output as ffmpeg does when the disk fills; and the clip's check, when asked, is stopped by
// the watchdog, as on a machine too busy for it.
class SaveWrites final : public ProcessRunner {
  public:
    bool save_fails = false;
    bool check_stalls = false;
    fs::path clip;
    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        const auto& args = request.args;
        auto has = [&](const char* arg) {
            return std::find(args.begin(), args.end(), arg) != args.end();
        };
        ProcessOutcome outcome;
        if (has("concat")) {
            if (save_fails) {
                testing::write_bytes(args.back(), 512, 'f');
                outcome.code = 1;
                outcome.err = "No space left on device\n";
            } else {
                fs::copy_file(clip, args.back());
            }
            return outcome;
        }
        // The check decodes the whole file; the look at what it holds maps its picture.
        if (check_stalls && has("-progress") && !has("-map")) {
            outcome.end = ProcessOutcome::End::Stalled;
            return outcome;
        }
        return real.run(request);
    }
    Status start_detached(const fs::path&, const std::vector<std::string>&) override { return {}; }
    PosixProcessRunner real;
};

// A save whose run or check fails leaves no hidden file behind: a clip that holds a picture is
// kept under its name and said where, one that holds nothing goes.
TEST_F(UnfinishedCaptures, ASaveWhoseRunOrCheckFailsLeavesNoHiddenFile) {
    SaveWrites writes;
    app.processes.delegate = &writes;
    writes.clip = app.temp.path() / "clip.mp4";
    whole_clip(writes.clip);
    struct Case {
        const char* stage;
        bool save_fails;
        bool check_stalls;
        bool kept;
    };
    const Case cases[] = {{"its check is stopped by the watchdog", false, true, true},
                          {"its run fails", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        fs::remove_all(videos);
        fs::create_directories(videos);
        (void)take_file_notices(app.handle());
        writes.save_fails = c.save_fails;
        writes.check_stalls = c.check_stalls;
        BufferEngine& engine = app.state.buffer;
        engine.running->store(true);
        engine.clip_length->store(10);
        engine.segment_length.store(kSegmentLength);
        const fs::path buffer = app.temp.path() / "buffer";
        fs::create_directories(buffer);
        for (const char* name : {"seg-1.mp4", "seg-2.mp4"}) {
            testing::write_bytes(buffer / name, 4096);
            list_segment(engine, buffer / name, 5.0);
        }

        Status saved = save_last_clip(app.handle());

        ASSERT_FALSE(saved.ok());
        std::string said = fmt_error(saved.error());
        auto names = names_in(videos);
        for (const auto& name : names) EXPECT_FALSE(name.ends_with(".tmp.mp4")) << name;
        if (c.kept) {
            ASSERT_EQ(names.size(), 1u);
            const fs::path clip = videos / names[0];
            EXPECT_NE(said.find("clip is corrupt or incomplete: the decode test stopped making "
                                "progress"),
                      std::string::npos)
                << said;
            EXPECT_TRUE(decodes(clip));
            EXPECT_NE(said.find(". What the save made was kept as " + clip.string() +
                                "; it may not play to its end"),
                      std::string::npos)
                << said;
            EXPECT_EQ(take_file_notices(app.handle()),
                      std::vector<std::string>{"The clip could not be saved whole: " + said + "."});
        } else {
            EXPECT_EQ(names, std::vector<std::string>{});
            EXPECT_EQ(said, "The disk is full: no room is left in " + videos.string() +
                                " (ffmpeg: No space left on device)");
            EXPECT_EQ(take_file_notices(app.handle()), std::vector<std::string>{});
        }
        engine.segments->with([](auto& list) { list.clear(); });
    }
}

}  // namespace
}  // namespace zorvo
