#include "recording/recorder.h"

#include <system_error>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/capture_naming.h"
#include "app/capture_routing.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/tray_menu.h"
#include "capture/capture_services.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "discord/discord_rpc.h"
#include "discord/presence_updates.h"
#include "media/media_jobs.h"
#include "recording/aligned_mux.h"
#include "recording/capture_losses.h"
#include "recording/file_settle.h"
#include "recording/recorder_state.h"
#include "recording/recording_note.h"
#include "recording/recording_session.h"
#include "recording/recording_start.h"
#include "recording/start_claim.h"

namespace zorvo {
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// The monitor containing the point (0, 0).
Result<std::pair<ScreenMonitor, BoundingBox>> primary_monitor(ScreenSource& screens) {
    auto monitors = screens.monitors();
    if (!monitors) return AppError::message("Failed to get monitor information.");
    for (const auto& m : *monitors) {
        if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) {
            if (m.width < 2 || m.height < 2) {
                return AppError::message("Failed to get the monitor's display settings.");
            }
            return std::make_pair(m, monitors_bounding_box(*monitors));
        }
    }
    return AppError::message("Failed to find the specified monitor.");
}

fs::path with_extension(const fs::path& path, const std::string& extension) {
    fs::path out = path;
    out.replace_extension(extension);
    return out;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::optional<AreaCrop> crop_of(const RecordingSession& s, Result<AreaCrop>* error_out = nullptr) {
    if (!s.region) return std::nullopt;
    auto crop = area_crop(*s.region, s.desktop, s.monitor, s.width, s.height);
    if (!crop) {
        if (error_out != nullptr) *error_out = crop;
        return std::nullopt;
    }
    return *crop;
}

// Where the re-encode goes when sound is muxed into it afterwards; a name the library does not
// list, as the picture alone is no finished recording.
fs::path intermediate_path(const RecordingSession& s) {
    return with_extension(s.raw_path, "video.tmp.mp4");
}

// Where the final video is made and checked before it takes the recording's name; the library
// does not list it.
fs::path unchecked_path(const RecordingSession& s) {
    return temp_output_path(s.output_path);
}

}  // namespace

Result<fs::path> encode_recording(AppHandle& app, RecordingSession& s, const RecordedAudio& audio,
                                  const std::optional<AreaCrop>& crop, fs::path& playable) {
    FfmpegContext ffmpeg = ffmpeg_context(app);
    FfmpegRunOptions options;
    options.nice_increment = kBackgroundNice;

    SettleMessages messages{"encoder did not finish within 10s (file size: {size} bytes)",
                            "encoder file handle not released within 10s"};
    if (auto settled = wait_for_encoded_file(s.raw_path, SettleTimings{}, messages); !settled) {
        return settled.error();
    }
    if (auto valid = validate_output(ffmpeg, s.raw_path, "raw file", options); !valid) {
        return valid.error();
    }

    const fs::path unchecked = unchecked_path(s);
    fs::path target = audio.any() ? intermediate_path(s) : unchecked;
    auto args = recording_encode_args(s, crop);
    if (auto encoded = encode_with_fallback(ffmpeg, args, target, options); !encoded) {
        return encoded.error();
    }
    // Without sound the re-encode is the final video, checked once below.
    if (audio.any()) {
        if (auto valid = validate_output(ffmpeg, target, "intermediate video", options); !valid) {
            return valid.error();
        }
        playable = target;
        if (auto muxed = mux_aligned(ffmpeg, target, audio, unchecked, options); !muxed) {
            return muxed.error();
        }
    }
    if (auto placed = place_checked(ffmpeg, unchecked, s.output_path, "final video", options);
        !placed) {
        return placed.error();
    }
    if (audio.any()) {
        remove_quietly(target);
        if (audio.system) remove_quietly(*audio.system);
        if (audio.microphone) remove_quietly(*audio.microphone);
        if (s.audio_folder) remove_quietly(*s.audio_folder);
    }
    remove_recording_note(app, s.output_path);
    std::error_code ec;
    fs::remove(s.raw_path, ec);
    if (ec) {
        log_line("[capture] failed to remove raw file " + s.raw_path.string() + ": " +
                 ec.message());
    }
    return s.output_path;
}

std::string sound_left_for_next_start(const RecordedAudio& audio) {
    std::string files;
    for (const auto* wav : {&audio.system, &audio.microphone}) {
        if (!wav->has_value()) continue;
        if (!files.empty()) files += " and ";
        files += (*wav)->string();
    }
    return "Its sound is kept as " + files + "; Zorvo adds it to the recording when it next starts";
}

namespace {

// A finishing that failed keeps the best file it made in the videos folder under the recording's
// own name, where the library lists it, rather than leaving the recording in files the library
// hides or, for a recording meant for upload, in the program's own folder; the error says where
// it is. The half-written outputs of the failed step go, and so does what the kept file was made
// from. The sound files stay in the program's folder with the recording's note, so that the next
// start adds them to the kept file; the user is told where everything is, in full.
AppError keep_unfinished(AppHandle& app, const RecordingSession& s, const RecordedAudio& audio,
                         RecordingNote note, const fs::path& playable, const fs::path& keep_as,
                         const AppError& cause) {
    const fs::path intermediate = intermediate_path(s);
    const fs::path unchecked = unchecked_path(s);
    remove_quietly(unchecked);
    remove_quietly(temp_output_path(unchecked));
    remove_quietly(temp_output_path(intermediate));
    std::string text = fmt_error(cause);
    std::error_code ec;
    if (fs::exists(playable, ec)) {
        fs::path kept = keep_as;
        // On the disk under its name before what it was made from goes and the user is told.
        if (Status placed = place_durably(playable, kept); !placed) {
            log_line("[capture] failed to keep " + playable.string() + " as " + kept.string() +
                     ": " + fmt_error(placed.error()));
            kept = playable;
        } else {
            note.kept_unencoded = playable == s.raw_path;
            for (const fs::path& made : {s.raw_path, intermediate}) {
                if (made != kept) remove_quietly(made);
            }
        }
        log_line("[capture] the recording could not be finished and was kept as " + kept.string());
        text += ". The unfinished recording was kept as " + kept.string();
        if (audio.any()) text += ", without its sound";
    }
    if (audio.any()) {
        text += ". " + sound_left_for_next_start(audio);
    }
    // Only the sound, or a kept file that is not yet the finished picture, leaves work for the
    // next start.
    if (audio.any() || note.kept_unencoded) {
        write_recording_note(app, keep_as, note);
    } else {
        remove_recording_note(app, keep_as);
    }
    if (text == fmt_error(cause)) return cause;
    tell_about_files(app, "The recording could not be finished: " + text + ".");
    return AppError::message(text);
}

// The session of a recording of the primary display, whole or of the region, into `output`.
Result<std::shared_ptr<RecordingSession>> new_session(AppHandle& app, const Settings& settings,
                                                      const std::optional<Region>& region,
                                                      const fs::path& output) {
    auto primary = primary_monitor(app.capture.screens);
    if (!primary) return primary.error();
    auto session = std::make_shared<RecordingSession>();
    session->region = region;
    session->monitor = primary->first;
    session->desktop = primary->second;
    session->output_path = output;
    session->raw_path = with_extension(output, "raw.mp4");
    session->fps = effective_fps(settings.fps);
    session->width = uint32_t(session->monitor.width) & ~1u;
    session->height = uint32_t(session->monitor.height) & ~1u;
    session->scale_height = region ? 0 : scale_height_for(settings.resolution, session->height);
    if (region) {
        Result<AreaCrop> crop_error = AreaCrop{};
        crop_of(*session, &crop_error);
        if (!crop_error) return crop_error.error();
    }
    return session;
}

}  // namespace

uint32_t scale_height_for(const std::string& resolution, uint32_t even_height) {
    uint32_t target = even_height;
    if (resolution == "720p") target = 720;
    if (resolution == "1080p") target = 1080;
    if (resolution == "1440p") target = 1440;
    return target < even_height ? target : 0;
}

std::vector<std::string> recording_encode_args(const RecordingSession& s,
                                               const std::optional<AreaCrop>& crop) {
    std::string fps = std::to_string(s.fps == 0 ? 60 : s.fps);
    std::vector<std::string> args{"-y", "-fflags", "+genpts", "-i", path_text(s.raw_path)};
    if (crop) {
        extend_args(args, {"-vf", "crop=" + std::to_string(crop->width) + ":" +
                                      std::to_string(crop->height) + ":" + std::to_string(crop->x) +
                                      ":" + std::to_string(crop->y)});
        extend_args(args, {"-vsync", "cfr", "-r", fps});
    } else {
        extend_args(args, {"-vsync", "cfr", "-r", fps});
        if (s.scale_height != 0) {
            extend_args(args, {"-vf", "scale=-2:" + std::to_string(s.scale_height)});
        }
    }
    return args;
}

Status begin_recording(AppHandle& app, const std::optional<Region>& region) {
    Settings settings = load_settings(app);
    auto output = new_capture_path(app, "mp4", stores_on_disk(settings));
    if (!output) return output.error();

    Result<StartClaim> claim = StartClaim::take(app.state);
    if (!claim) {
        log_line("[recording] the recording did not start: " + fmt_error(claim.error()));
        return claim.error();
    }
    refresh_tray(app);

    // The first frame can take seconds on a busy machine; the slot's lock is not held meanwhile.
    // The sound starts first so that it covers the first frame; its head is cut at the mux.
    Status result;
    bool capture_failed = false;
    auto session = new_session(app, settings, region, *output);
    if (!session) {
        result = session.error();
    } else if (Status captured = start_recording_capture(app, **session, settings); !captured) {
        result = captured.error();
        capture_failed = true;
    }
    if (!result) {
        claim->give_up();
        refresh_tray(app);
        log_line("[recording] the recording did not start: " + fmt_error(result.error()));
        // The capture's own texts do not say that no recording runs.
        if (capture_failed) {
            return AppError::message("The recording did not start: " + fmt_error(result.error()));
        }
        return result;
    }
    (*session)->started = (*session)->capture->first_frame_at;
    // Noted before a stop can see the session, so that the stop's fuller note is never replaced.
    write_recording_note(app, *output, note_of(**session, crop_of(**session)));
    claim->hand_over(*session, *output, unix_millis(app.clock.now_filetime()));

    report_recorder_state(app);
    app.discord.presence_wanted.store(false);
    send_presence(app.discord, app);
    return {};
}

Result<fs::path> stop_and_encode(AppHandle& app) {
    std::shared_ptr<RecordingSession> session;
    // A stop that comes while the recording starts ends the recording once it runs; it waits for
    // the start without the slot's lock, so nothing else waits behind it.
    if (app.state.recording_starting()) {
        log_line(
            "[recording] a stop came while the recording starts: the recording ends as soon "
            "as it runs");
    }
    auto no_start = [](const RecordingSlot& slot) { return !slot.starting; };
    std::optional<AppError> refused = app.state.recording.with_once(
        no_start, [&](RecordingSlot& slot) -> std::optional<AppError> {
            if (!slot.active) return AppError::message("not recording");
            if (!slot.output_path) return AppError::message("no active recording");
            slot.output_path.reset();
            session = std::move(slot.session);
            return std::nullopt;
        });
    if (refused) return *refused;
    if (!session || !session->capture) {
        release_recording_slot(app);
        return AppError::message("no active recording");
    }

    auto control = session->capture->control;
    Status stopped = stop_capture_session(std::move(*session->capture));
    session->capture.reset();
    RecordedAudio audio;
    std::optional<std::string> losses_told;
    if (control) {
        audio.video_sec = captured_seconds(*control, session->fps);
        CaptureLosses losses = capture_losses(*control);
        log_line(losses_log_line(losses));
        losses_told = losses_notice(losses);
    }
    if (session->audio) {
        auto audio_stopped = steady::now();
        auto system_clock = session->audio->system_clock;
        auto mic_clock = session->audio->mic_clock;
        auto [system, mic] = stop_audio_capture(std::move(*session->audio));
        session->audio.reset();
        audio.system = system;
        audio.microphone = mic;
        place_sound(audio, system_clock.get(), mic_clock.get(), session->started, audio_stopped);
    }
    // Nothing is recorded any more: the next recording may start while this one is finished.
    FinishingRecording finishing(app);
    Result<AreaCrop> crop_error = AreaCrop{};
    auto crop = crop_of(*session, &crop_error);
    // What the stop learnt stays noted until the recording is finished, for a finishing that
    // is cut off or fails.
    RecordingNote note = note_of(*session, crop);
    add_stop_to_note(note, audio);
    write_recording_note(app, session->output_path, note);
    fs::path playable = session->raw_path;
    Result<fs::path> result = !stopped ? Result<fs::path>(stopped.error())
                              : !crop_error
                                  ? Result<fs::path>(crop_error.error())
                                  : encode_recording(app, *session, audio, crop, playable);
    if (!result) {
        auto videos = videos_folder(app);
        fs::path keep_as =
            videos ? *videos / session->output_path.filename() : session->output_path;
        result = keep_unfinished(app, *session, audio, note, playable, keep_as, result.error());
    }
    finishing.end();
    if (losses_told) emit_message_event(app, "capture-notice", {new_job_id(app), *losses_told});
    return result;
}

Status finish_recording(AppHandle& app) {
    Result<fs::path> path = [&]() -> Result<fs::path> {
        try {
            return stop_and_encode(app);
        } catch (const std::exception& e) {
            return AppError::io(std::string("the finishing job ended abnormally: ") + e.what());
        }
    }();
    if (!path) return path.error();
    after_capture(app, path->string());
    return {};
}

}  // namespace zorvo
