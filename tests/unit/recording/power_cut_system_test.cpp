// What the program says it saved is still there after a power cut that comes seconds later. Each
// road that places a file the user is told of runs on a disk that then loses power
// (support/power_cut.h), with the real ffmpeg, and the disk is read again afterwards: the file the
// user was told of holds what it held when they were told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "capture/audio_capture.h"
#include "core/atomic_file.h"
#include "media/edit_spec.h"
#include "media/encoder_choice.h"
#include "media/export_clip.h"
#include "media/preview.h"
#include "media/thumbnails.h"
#include "platform/linux/posix_process_runner.h"
#include "recording/recorder.h"
#include "recording/recording_note.h"
#include "recording/recording_session.h"
#include "recording/replay_buffer.h"
#include "recording/save_clip.h"
#include "recording/segment_store.h"
#include "recording/settings_apply.h"
#include "recording/unfinished_captures.h"
#include "support/case_names.h"
#include "support/fake_app.h"
#include "support/power_cut.h"
#include "support/temp_dir.h"
#include "support/test_clip.h"
#include "unit/recording/recording_fakes.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;

// An unfinished recording of an earlier run, as start-up's recovery finds it.
constexpr const char* kEarlier = "zorvo-1600000000000000000";

// Screens whose every recording is a copy of a real clip, made at once as the encoder's file.
class ClipEncoders final : public VideoEncoderFactory {
  public:
    explicit ClipEncoders(fs::path clip) : clip_(std::move(clip)) {}
    Result<std::unique_ptr<VideoEncoder>> create(const VideoEncoderSettings& settings) override {
        std::error_code ec;
        fs::copy_file(clip_, settings.output, fs::copy_options::overwrite_existing, ec);
        if (ec) return error_from_io(ec);
        return std::unique_ptr<VideoEncoder>(new Encoder);
    }

  private:
    class Encoder final : public VideoEncoder {
      public:
        size_t input_slots() const override { return 1; }
        Status load(size_t, const BgraView&) override { return {}; }
        Status encode(size_t, int64_t) override { return {}; }
        Status finish() override { return {}; }
        std::string codec_name() const override { return "copy"; }
    };
    fs::path clip_;
};

// The real ffmpeg, but for the runs whose arguments hold `fail_when`, which fail.
class FailingRuns final : public ProcessRunner {
  public:
    std::string fail_when;
    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        for (const auto& arg : request.args) {
            if (!fail_when.empty() && arg.find(fail_when) != std::string::npos) {
                ProcessOutcome failed;
                failed.code = 1;
                failed.err = "failed as the test asked\n";
                return failed;
            }
        }
        return real_.run(request);
    }
    Status start_detached(const fs::path& program, const std::vector<std::string>& args) override {
        return real_.start_detached(program, args);
    }

  private:
    PosixProcessRunner real_;
};

// The program with its folders on the disk, the real ffmpeg, screens that record copies of a
// real clip, and a system sound that records silence.
class ProgramOnDisk {
  public:
    ProgramOnDisk(const fs::path& disk, const fs::path& clip) : disk(disk), encoders(clip) {
        set_force_software_encoder(true);
        app.folders.videos_folder = disk / "Videos";
        app.folders.profile_folder = disk / "home";
        app.folders.roaming_folder = disk / "config";
        app.folders.local_folder = disk / "data";
        app.processes.delegate = &ffmpeg;
        app.screens.monitor_list = {{"one", 0, 0, 320, 240, true}};
        app.audio.idle_bytes = 1920;
        Settings settings;
        settings.record_system_audio = true;
        settings.discord_rpc_enabled = false;
        EXPECT_TRUE(save_settings(handle, settings).ok());
    }
    fs::path videos() { return videos_folder(handle).value(); }
    fs::path sounds() { return local_app_subfolder(handle, "recordings").value(); }
    bool announced(const fs::path& file) {
        for (const auto& event : testing::events_named(app, "local-saved")) {
            if (event.payload.find(file.filename().string()) != std::string::npos) return true;
        }
        return false;
    }

    // Writes all the disk holds to it, as a program's files are after a while.
    void settle_on_disk() {
        int fd = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::syncfs(fd), 0);
        ::close(fd);
    }

    fs::path disk;
    testing::FakeApp app;
    FailingRuns ffmpeg;
    ClipEncoders encoders;
    CaptureServices capture{app.screens, encoders, app.audio};
    AppHandle handle = app.handle_with(capture);
};

// What a road needs made before it runs: a clip, a sound file.
struct Makings {
    fs::path clip;
    fs::path wav;
};

// A recording, F9 to F9: finished, and the user told where it is.
fs::path finish_a_recording(ProgramOnDisk& program, const Makings&) {
    EXPECT_TRUE(begin_recording(program.handle, std::nullopt).ok());
    auto session =
        program.app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    if (!session) return {};
    EXPECT_TRUE(finish_recording(program.handle).ok());
    EXPECT_TRUE(program.announced(session->output_path));
    return session->output_path;
}

// A recording whose sound could not be added: its picture is kept under its name, and the user
// is told so.
fs::path keep_a_recording_that_could_not_be_finished(ProgramOnDisk& program, const Makings&) {
    program.ffmpeg.fail_when = "-filter_complex";
    EXPECT_TRUE(begin_recording(program.handle, std::nullopt).ok());
    auto session =
        program.app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    if (!session) return {};
    Status finished = finish_recording(program.handle);
    EXPECT_FALSE(finished.ok());
    const fs::path kept = program.videos() / session->output_path.filename();
    auto notices = take_file_notices(program.handle);
    EXPECT_EQ(notices.size(), 1u);
    if (!notices.empty()) {
        EXPECT_NE(notices[0].find("was kept as " + kept.string()), std::string::npos) << notices[0];
    }
    return kept;
}

// F8: the replay buffer's newest footage saved as a clip.
fs::path save_a_clip(ProgramOnDisk& program, const Makings& makings) {
    BufferEngine& engine = program.app.state.buffer;
    const fs::path folder = buffer_folder(program.handle).value();
    fs::create_directories(folder);
    engine.running->store(true);
    engine.clip_length->store(30);
    engine.segment_length.store(kSegmentLength);
    for (int i = 0; i < 2; ++i) {
        fs::path segment = folder / ("seg-" + std::to_string(i) + ".mp4");
        fs::copy_file(makings.clip, segment);
        list_segment(engine, segment, 2.0);
    }
    EXPECT_TRUE(save_last_clip(program.handle).ok());
    for (const auto& entry : fs::directory_iterator(program.videos())) {
        if (program.announced(entry.path())) return entry.path();
    }
    ADD_FAILURE() << "no clip was said saved";
    return {};
}

// Start-up's recovery, with everything the earlier run made before it.
std::vector<std::string> recover(ProgramOnDisk& program) {
    return recover_unfinished_captures(program.handle, std::numeric_limits<int64_t>::max());
}

// A raw recording, its sound and its note, safely on the disk, finished by the next start.
fs::path finish_an_earlier_recording(ProgramOnDisk& program, const Makings& makings) {
    const std::string stem = kEarlier;
    fs::create_directories(program.videos());
    fs::copy_file(makings.clip, program.videos() / (stem + ".raw.mp4"));
    fs::create_directories(program.sounds() / stem);
    fs::copy_file(makings.wav, program.sounds() / stem / kSystemSoundFile);
    RecordingNote note;
    note.fps = 30;
    note.lead_sec = 0.0;
    write_recording_note(program.handle, program.videos() / (stem + ".mp4"), note);
    program.settle_on_disk();
    const fs::path finished = program.videos() / (stem + ".mp4");
    EXPECT_EQ(recover(program),
              std::vector<std::string>{"A recording Zorvo had not finished was finished and saved "
                                       "as " +
                                       finished.string() + "."});
    return finished;
}

// A final video left under its temporary name by a run that crashed, still in the cache when
// the next start names it.
fs::path name_an_earlier_video(ProgramOnDisk& program, const Makings& makings) {
    const std::string stem = kEarlier;
    fs::create_directories(program.videos());
    fs::copy_file(makings.clip, program.videos() / (stem + ".tmp.mp4"));
    const fs::path named = program.videos() / (stem + ".mp4");
    EXPECT_EQ(recover(program),
              std::vector<std::string>{"A clip Zorvo had not finished saving is saved as " +
                                       named.string() + "."});
    return named;
}

// The sound of a recording whose picture is gone, moved beside the videos by the next start.
fs::path show_an_earlier_sound(ProgramOnDisk& program, const Makings& makings) {
    const std::string stem = kEarlier;
    fs::create_directories(program.sounds() / stem);
    fs::copy_file(makings.wav, program.sounds() / stem / kSystemSoundFile);
    const fs::path shown = program.videos() / (stem + "-system.wav");
    EXPECT_EQ(recover(program),
              std::vector<std::string>{"The sound of a recording Zorvo had not finished has no "
                                       "picture left. Its sound is kept as " +
                                       shown.string() + "."});
    return shown;
}

// A clip in the videos folder, as the library lists it.
fs::path clip_in_library(ProgramOnDisk& program, const Makings& makings) {
    fs::create_directories(program.videos());
    const fs::path clip = program.videos() / "zorvo-1.mp4";
    fs::copy_file(makings.clip, clip);
    program.settle_on_disk();
    return clip;
}

fs::path export_an_edit(ProgramOnDisk& program, const Makings& makings) {
    const fs::path clip = clip_in_library(program, makings);
    EditSpec spec;
    spec.end = 1.0;
    auto exported = export_clip(program.handle, clip.string(), spec, false);
    EXPECT_TRUE(exported.ok());
    if (!exported) return {};
    EXPECT_TRUE(program.announced(*exported));
    return *exported;
}

fs::path make_a_thumbnail(ProgramOnDisk& program, const Makings& makings) {
    auto thumbnail = thumbnail_job(program.handle, clip_in_library(program, makings).string());
    EXPECT_TRUE(thumbnail.ok());
    return thumbnail ? fs::path(*thumbnail) : fs::path();
}

fs::path make_a_playable_copy(ProgramOnDisk& program, const Makings& makings) {
    // The pages' player decodes nothing: every video gets a playable copy.
    program.app.page_media.playable.clear();
    const fs::path clip = clip_in_library(program, makings);
    auto copy = prepare_preview(program.handle, clip.string());
    EXPECT_TRUE(copy.ok());
    if (!copy) return {};
    EXPECT_NE(fs::path(*copy), clip);
    return *copy;
}

struct Road {
    std::string name;
    // Runs on the disk; the file the user was told of, or that a page was handed.
    std::function<fs::path(ProgramOnDisk&, const Makings&)> run;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class PowerCut : public ::testing::TestWithParam<Road> {};

// The names of everything under a folder, for a message.
std::string listing(const fs::path& folder) {
    std::string text;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        text += "\n  " + fs::relative(it->path(), folder).string();
        if (it->is_regular_file()) text += " (" + std::to_string(it->file_size()) + " bytes)";
    }
    return text;
}

std::string bytes_of(const fs::path& file) {
    auto read = read_file(file);
    return read ? *read : std::string();
}

TEST_P(PowerCut, WhatTheUserWasToldOfHoldsWhatItHeldWhenTheyWereTold) {
    testing::TempDir after;
    testing::TempDir notes;
    if (auto run = testing::on_disk_that_loses_power(after.path(), notes.path())) {
        Makings makings{run->notes / "clip.mp4", run->notes / "sound.wav"};
        testing::TestClip clip;
        clip.rate = 30;
        clip.seconds = 2;
        auto made = testing::make_test_clip(clip, makings.clip);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        testing::TestClip sound;
        sound.picture.clear();
        sound.seconds = 2;
        made = testing::make_test_clip(sound, makings.wav);
        ASSERT_EQ(made.exit_code, 0) << made.output;

        ProgramOnDisk program(run->disk, makings.clip);
        const fs::path told = GetParam().run(program, makings);
        ASSERT_FALSE(told.empty());
        ASSERT_TRUE(
            write_file_atomically(run->notes / "told", fs::relative(told, run->disk).string())
                .ok());
        ASSERT_TRUE(write_file_atomically(run->notes / "told-bytes", bytes_of(told)).ok());
        testing::cut_power(run->disk);
        return;
    }
    if (HasFailure() || IsSkipped()) return;
    auto told = read_file(notes / "told");
    ASSERT_TRUE(told.ok()) << "the run on the disk told of no file";
    const std::string held = bytes_of(notes / "told-bytes");
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(bytes_of(after / *told) == held)
        << *told << " does not hold its " << held.size()
        << " bytes after the cut; the disk holds:" << listing(after.path());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PowerCut,
    ::testing::Values(
        Road{"recording finished", finish_a_recording},
        Road{"recording kept unfinished", keep_a_recording_that_could_not_be_finished},
        Road{"clip saved", save_a_clip},
        Road{"earlier recording finished", finish_an_earlier_recording},
        Road{"earlier video named", name_an_earlier_video},
        Road{"earlier sound shown", show_an_earlier_sound}, Road{"edit exported", export_an_edit},
        Road{"thumbnail made", make_a_thumbnail}, Road{"playable copy made", make_a_playable_copy}),
    [](const ::testing::TestParamInfo<Road>& info) { return testing::case_name(info.param.name); });

}  // namespace
}  // namespace zorvo
