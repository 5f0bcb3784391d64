// What the user meets while a stopped recording is still being finished, its re-encode drawn out
// as on a busy machine: nothing is captured any more, so nothing shows a recording, and the record
// key starts the next recording at once; each is then finished into files of its own.
#include <gtest/gtest.h>

#include <future>

#include "app/app_handle.h"
#include "app/tray_menu.h"
#include "media/encoder_choice.h"
#include "recording/recorder.h"
#include "recording/recording_note.h"
#include "recording/recording_session.h"
#include "recording_fakes.h"
#include "support/folder_listing.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;
using testing::returned;

// How long a test waits for something that must happen, however busy the machine.
constexpr auto kDeadline = std::chrono::milliseconds(60000);
// What only a recording's re-encode has among its arguments.
constexpr char kReencode[] = "-vsync";

constexpr char kRecordingState[] = R"({"state":"recording"})";
constexpr char kFinishingState[] = R"({"state":"finishing"})";
constexpr char kIdleState[] = R"({"state":"idle"})";
constexpr char kStoppingRefusal[] =
    "The last recording is still stopping its capture; start the next one in a moment.";

std::vector<std::string> ids(const std::vector<TrayMenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) out.push_back(item.separator ? "-" : item.id);
    return out;
}

const std::vector<std::string> kIdleMenu{"record", "screenshot", "-", "show", "quit"};
const std::vector<std::string> kRecordingMenu{"stop", "screenshot", "-", "show", "quit"};

class FinishingBesideRecording : public ::testing::Test {
  protected:
    FinishingBesideRecording() {
        set_force_software_encoder(true);
        Settings settings;
        settings.record_system_audio = true;
        settings.discord_rpc_enabled = false;
        rec.save(settings);
        rec.app.audio.idle_bytes = 1920;
        rec.app.tray.created = true;
        rec.ffmpeg.hold_runs_with(kReencode);
    }
    ~FinishingBesideRecording() override {
        rec.ffmpeg.release_held();
        rec.encoders.hold_finishes(false);
        for (auto* call : {&first_stop, &second_stop}) {
            if (call->valid()) wait_pumping([&] { return returned(*call); });
        }
    }

    bool wait_pumping(const std::function<bool()>& check) {
        return rec.wait_pumping(check, kDeadline);
    }

    // Stops the running recording on a thread of its own, as a page or the tray does, and waits
    // until `held` re-encodes are held.
    std::future<Status> stop_until_held(int held) {
        auto call =
            std::async(std::launch::async, [this] { return finish_recording(rec.handle()); });
        wait_pumping([&] { return rec.ffmpeg.held_runs() == held || returned(call); });
        return call;
    }

    Status stopped(std::future<Status>& call) {
        EXPECT_TRUE(wait_pumping([&] { return returned(call); }));
        return call.get();
    }

    std::string last_recording_state() {
        auto states = testing::events_named(rec.app, "recording-state");
        return states.empty() ? "" : states.back().payload;
    }

    std::shared_ptr<RecordingSession> running_session() {
        return rec.app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    }

    // The inputs of the mux that gave the session's recording its sound: its picture first.
    std::vector<fs::path> mux_inputs_of(const RecordingSession& session) {
        std::lock_guard lock(rec.ffmpeg.mutex);
        for (const auto& run : rec.ffmpeg.runs) {
            if (std::find(run.begin(), run.end(), "-filter_complex") == run.end()) continue;
            std::vector<fs::path> inputs;
            for (size_t i = 0; i + 1 < run.size(); ++i) {
                if (run[i] == "-i") inputs.emplace_back(run[i + 1]);
            }
            if (!inputs.empty() && inputs[0].filename().string().starts_with(
                                       session.output_path.stem().string() + ".")) {
                return inputs;
            }
        }
        return {};
    }

    RecordingApp rec;
    std::future<Status> first_stop;
    std::future<Status> second_stop;
};

TEST_F(FinishingBesideRecording, TheRecordKeyStartsTheNextRecordingWhileTheLastIsFinished) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    auto first = running_session();
    first_stop = stop_until_held(1);
    ASSERT_EQ(rec.ffmpeg.held_runs(), 1) << "the finishing's re-encode was not held";
    EXPECT_FALSE(returned(first_stop)) << "the stop answered before its finishing ended";

    // Nothing is captured, and nothing says it is.
    EXPECT_FALSE(rec.app.state.recording_active());
    EXPECT_EQ(last_recording_state(), kFinishingState);
    EXPECT_EQ(ids(rec.app.tray.menu), kIdleMenu);
    EXPECT_EQ(rec.app.tray.tooltip, "Zorvo \u2014 finishing a recording");
    EXPECT_TRUE(rec.app.discord.presence_wanted.load());

    // The record key starts the next recording at once.
    Status next = begin_recording(rec.handle(), std::nullopt);
    ASSERT_TRUE(next.ok()) << fmt_error(next.error());
    auto second = running_session();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(last_recording_state(), kRecordingState);
    EXPECT_EQ(ids(rec.app.tray.menu), kRecordingMenu);
    EXPECT_EQ(rec.app.tray.tooltip, "Zorvo \u2014 recording");

    second_stop = stop_until_held(2);
    ASSERT_EQ(rec.ffmpeg.held_runs(), 2) << "the second finishing's re-encode was not held";
    EXPECT_EQ(last_recording_state(), kFinishingState);
    EXPECT_EQ(ids(rec.app.tray.menu), kIdleMenu);
    // Were the program killed now, the next start would find each recording's own raw file,
    // note and sound, by the recording's name.
    for (const auto& session : {first, second}) {
        SCOPED_TRACE(session->output_path.string());
        EXPECT_TRUE(fs::exists(session->raw_path));
        EXPECT_TRUE(fs::exists(recording_note_path(rec.handle(), session->output_path).value()));
        ASSERT_TRUE(session->audio_folder.has_value());
        EXPECT_EQ(session->audio_folder->filename(), session->output_path.stem());
        EXPECT_FALSE(testing::names_in(*session->audio_folder).empty());
    }

    rec.ffmpeg.release_held();
    Status first_done = stopped(first_stop);
    Status second_done = stopped(second_stop);
    ASSERT_TRUE(first_done.ok()) << fmt_error(first_done.error());
    ASSERT_TRUE(second_done.ok()) << fmt_error(second_done.error());
    EXPECT_EQ(last_recording_state(), kIdleState);
    EXPECT_EQ(rec.app.tray.tooltip, "Zorvo");

    // Each is finished from its own files, with its own sound, into a file of its own, and
    // nothing of either is left to finish.
    EXPECT_NE(first->output_path, second->output_path);
    for (const auto& session : {first, second}) {
        SCOPED_TRACE(session->output_path.string());
        EXPECT_TRUE(fs::exists(session->output_path));
        EXPECT_FALSE(fs::exists(session->raw_path));
        ASSERT_TRUE(session->audio_folder.has_value());
        EXPECT_FALSE(fs::exists(*session->audio_folder));
        EXPECT_FALSE(fs::exists(recording_note_path(rec.handle(), session->output_path).value()));
        auto inputs = mux_inputs_of(*session);
        ASSERT_GE(inputs.size(), 2u) << "no mux gave the recording its sound";
        for (size_t i = 1; i < inputs.size(); ++i) {
            EXPECT_EQ(inputs[i].parent_path(), *session->audio_folder);
        }
    }
    EXPECT_EQ(testing::events_named(rec.app, "local-saved").size(), 2u);
}

// Until the stop has ended the recording's capture, the next start is refused at once, in words
// that say why.
TEST_F(FinishingBesideRecording, AStartWhileTheCaptureStopsIsAnsweredAtOnce) {
    ASSERT_TRUE(begin_recording(rec.handle(), std::nullopt).ok());
    rec.encoders.hold_finishes(true);
    first_stop = std::async(std::launch::async, [this] { return finish_recording(rec.handle()); });
    ASSERT_TRUE(wait_pumping([&] {
        return rec.app.state.recording.with([](RecordingSlot& slot) { return !slot.session; });
    }));

    Status next = begin_recording(rec.handle(), std::nullopt);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(fmt_error(next.error()), kStoppingRefusal);

    rec.encoders.hold_finishes(false);
    ASSERT_TRUE(wait_pumping([&] { return rec.ffmpeg.held_runs() == 1; }));
    Status now = begin_recording(rec.handle(), std::nullopt);
    EXPECT_TRUE(now.ok()) << fmt_error(now.error());
    second_stop = stop_until_held(2);
    rec.ffmpeg.release_held();
    EXPECT_TRUE(stopped(first_stop).ok());
    EXPECT_TRUE(stopped(second_stop).ok());
}

}  // namespace
}  // namespace zorvo
