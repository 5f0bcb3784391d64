/*
 * Turns settings into running state. buffer_options_from and buffer_folder derive the engine's
 * options and folder. apply_new_settings holds app.state.settings_apply while it saves the
 * settings and then starts, stops or retunes the replay buffer, Discord presence, autostart,
 * hotkeys and tray. start_buffer_from_settings reads the saved settings instead of taking them.
 * stop_buffer_and_report pairs the engine stop with the idle event, the tray and HUD refresh and a
 * presence update.
 */
#include "recording/settings_apply.h"

#include <mutex>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/app_setup.h"
#include "app/events.h"
#include "app/hotkeys.h"
#include "app/settings_file.h"
#include "app/tray_menu.h"
#include "discord/discord_rpc.h"
#include "discord/presence_updates.h"
#include "media/encoder_choice.h"

namespace zorvo {
namespace fs = std::filesystem;

// Only these five settings reach the engine; every other BufferOptions field keeps its default.
BufferOptions buffer_options_from(const fs::path& folder, const Settings& settings) {
    BufferOptions options;
    options.folder = folder;
    options.clip_length_sec = settings.clip_length_sec;
    options.prefer_h264 = settings.prefer_h264;
    options.record_system_audio = settings.record_system_audio;
    options.record_microphone = settings.record_microphone;
    return options;
}

Result<fs::path> buffer_folder(AppHandle& app) {
    auto local = local_app_folder(app);
    // Any failure to find the local folder becomes an I/O error carrying that failure's text.
    if (!local) return AppError::io(local.error().text());
    return *local / "buffer";
}

Status apply_new_settings(AppHandle& app, const Settings& settings) {
    std::lock_guard serial(app.state.settings_apply);
    // A failed save returns at once, so nothing takes effect that was not written.
    if (auto saved = save_settings(app, settings); !saved) return saved;
    apply_codec_setting(settings);

    // Stays the success value that a default Status holds, as the `return {}` below relies on,
    // unless the folder lookup or the engine start fails.
    Status buffer_status;
    bool running = app.state.buffer_running();
    if (settings.buffer_enabled && !running) {
        auto folder = buffer_folder(app);
        if (!folder) {
            buffer_status = folder.error();
        } else {
            buffer_status =
                start_buffer_engine(app, app.state.buffer, buffer_options_from(*folder, settings));
        }
        // The buffering event and the refreshes follow only a start that succeeded; a failed one
        // leaves the tray and HUD as they were.
        if (buffer_status) {
            emit_state_event(app, "buffer-state", "buffering");
            refresh_tray(app);
            refresh_hud(app);
        }
    } else if (!settings.buffer_enabled && running) {
        stop_buffer_engine(app.state.buffer);
        emit_state_event(app, "buffer-state", "idle");
        refresh_tray(app);
        refresh_hud(app);
    } else {
        app.state.buffer.clip_length->store(buffer_clip_length(settings.clip_length_sec));
    }

    if (settings.discord_rpc_enabled) {
        if (!discord_rpc_running(app.discord)) start_discord_rpc(app.discord, app);
    } else if (discord_rpc_running(app.discord)) {
        stop_discord_rpc(app.discord);
    }
    apply_autostart(app, settings);
    register_hotkeys(app);
    refresh_tray(app);
    emit_empty_event(app, "settings-changed");
    return buffer_status;
}

Status start_buffer_from_settings(AppHandle& app) {
    Settings settings = load_settings(app);
    auto folder = buffer_folder(app);
    if (!folder) return folder.error();
    if (auto started =
            start_buffer_engine(app, app.state.buffer, buffer_options_from(*folder, settings));
        !started) {
        return started;
    }
    emit_state_event(app, "buffer-state", "buffering");
    refresh_tray(app);
    // A HUD refresh is skipped while a recording is active.
    if (!app.state.recording_active()) refresh_hud(app);
    app.discord.presence_wanted.store(false);
    send_presence(app.discord, app);
    return {};
}

void stop_buffer_and_report(AppHandle& app) {
    stop_buffer_engine(app.state.buffer);
    emit_state_event(app, "buffer-state", "idle");
    refresh_tray(app);
    if (!app.state.recording_active()) refresh_hud(app);
    update_presence(app.discord, app);
}

}  // namespace zorvo
