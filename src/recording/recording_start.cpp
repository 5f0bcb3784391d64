/*
 * Starts a recording's sound and then its screen capture on a short-lived thread whose priority is
 * raised first, filling the session as each part succeeds. The capture start is retried against
 * one deadline shared by every attempt. When either part fails, undo_start stops and deletes
 * whatever the session shows was made, so the caller gets either a running session or nothing left
 * behind.
 */
#include "recording/recording_start.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings.h"
#include "capture/capture_services.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "recording/recording_session.h"

namespace zorvo {
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// Capture starts that fail are tried this many times in all, this far apart.
constexpr int kCaptureAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(250);

void raise_starting_thread(AppHandle& app) {
    // With no priority service the threads simply run at normal priority; a failed raise is
    // logged, never returned.
    if (app.capture.priorities == nullptr) return;
    if (Status raised = app.capture.priorities->raise_calling_thread_and_its_children(); !raised) {
        log_line("[recording] the recording's threads run at the program's priority: " +
                 fmt_error(raised.error()));
    }
}

// The recording still shows as running until the user stops it, so the capture's end is told at
// once rather than found at the stop.
void tell_capture_ended(AppHandle& app, const std::string& error, double seconds) {
    // The log keeps tenths of a second, while the user's message uses minutes_text.
    log_line("[recording] the capture ended by itself after " + tenths_text(seconds) +
             " s of picture, before its stop: " + error);
    emit_message_event(
        app, "capture-error",
        {new_job_id(app), "The recording stopped capturing after " + minutes_text(seconds) + ": " +
                              error + ". Stop it to keep what it recorded."});
}

Status start_sound(AppHandle& app, RecordingSession& session, const Settings& settings) {
    // With neither source wanted, no folder is made and the session's audio stays empty.
    if (!settings.record_system_audio && !settings.record_microphone) return {};
    auto base = local_app_subfolder(app, "recordings");
    if (!base) return base.error();
    // The folder takes the output's stem, so "zorvo-5.mp4" records into "recordings/zorvo-5",
    // beside that recording's note "recordings/zorvo-5.json".
    fs::path folder = *base / session.output_path.stem().string();
    if (auto made = ensure_folder(folder); !made) return made.error();
    // The folder is set before the capture starts, so an undo after a later failure still removes
    // it.
    session.audio_folder = folder;
    session.audio = start_audio_capture(app.capture.audio, folder, settings.record_system_audio,
                                        settings.record_microphone);
    return {};
}

Status start_picture(AppHandle& app, RecordingSession& session, const Settings& settings) {
    CaptureSessionOptions options;
    options.monitor = session.monitor;
    options.first_frame_report_every = app.capture.recording_first_frame_report;
    options.encoder_behind = EncoderBehind::drop_frame;
    options.on_ended_early = [&app](const std::string& error, double seconds) {
        tell_capture_ended(app, error, seconds);
    };
    // The raw file survives a kill or a lost display; the finishing encode makes it whole.
    CaptureFlags flags{session.raw_path, session.width,        session.height,
                       session.fps,      settings.prefer_h264, true};
    // One deadline covers all attempts: a slow failed attempt leaves the next one less time to
    // wait for its first frame.
    const auto limit = steady::now() + app.capture.recording_first_frame_limit;
    std::optional<AppError> last_error;
    for (int attempt = 1; attempt <= kCaptureAttempts; ++attempt) {
        // A retry pause that overslept leaves no time, never a negative one.
        options.first_frame_timeout =
            std::max(std::chrono::milliseconds::zero(),
                     std::chrono::duration_cast<std::chrono::milliseconds>(limit - steady::now()));
        auto capture =
            start_capture_session(app.capture.screens, app.capture.encoders, options, flags);
        if (capture) {
            session.capture.emplace(std::move(*capture));
            return {};
        }
        last_error = capture.error();
        log_line("[recording] the capture did not start (attempt " + std::to_string(attempt) +
                 " of " + std::to_string(kCaptureAttempts) + "): " + fmt_error(*last_error));
        // No retry once the pause would reach the deadline: with a 2000 ms limit, a failure at
        // 1800 ms ends the loop, as 1800 + 250 >= 2000.
        if (steady::now() + kRetryPause >= limit) break;
        // No pause follows the last attempt.
        if (attempt < kCaptureAttempts) std::this_thread::sleep_for(kRetryPause);
    }
    // The loop sets last_error on every path that reaches here, since a success returns inside it.
    return *last_error;
}

// What a start that failed made goes: its sound, the sound's folder and the raw file.
void undo_start(RecordingSession& session) {
    if (session.audio) {
        // The sound is stopped before its folder is removed.
        stop_audio_capture(std::move(*session.audio));
        session.audio.reset();
    }
    std::error_code ec;
    if (session.audio_folder) fs::remove_all(*session.audio_folder, ec);
    // Errors are ignored: the raw file may never have been created.
    fs::remove(session.raw_path, ec);
}

}  // namespace

Status start_recording_capture(AppHandle& app, RecordingSession& session,
                               const Settings& settings) {
    Status started;
    try {
        // The thread is joined at once, so the references it captures stay valid; it exists so
        // that the raised priority applies to it and the threads it starts, not to the caller.
        std::thread([&] {
            raise_starting_thread(app);
            started = start_sound(app, session, settings);
            if (started) started = start_picture(app, session, settings);
        }).join();
    } catch (const std::system_error& e) {
        started = AppError::io(std::string("could not start the recording's thread: ") + e.what());
    }
    // This also covers a sound that started before its picture failed.
    if (!started) undo_start(session);
    return started;
}

}  // namespace zorvo
