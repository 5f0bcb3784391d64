/*
 * Connects the start-up and tray hooks to their subsystems. Each method only forwards, and
 * apply_codec_setting ignores the app.
 */
#include "app/program/program_hooks.h"

#include "app/app_handle.h"
#include "discord/discord_rpc.h"
#include "media/encoder_choice.h"
#include "recording/replay_buffer.h"
#include "recording/settings_apply.h"
#include "recording/tray_actions.h"
#include "recording/unfinished_captures.h"
#include "upload/tavix_services.h"

namespace zorvo {

void ProgramStartupHooks::restore_api_session(AppHandle& app) {
    zorvo::restore_api_session(app);
}

void ProgramStartupHooks::apply_codec_setting(AppHandle&, const Settings& settings) {
    zorvo::apply_codec_setting(settings);
}

void ProgramStartupHooks::start_presence(AppHandle& app) {
    start_discord_rpc(app.discord, app);
}

Status ProgramStartupHooks::start_buffer(AppHandle& app, const std::filesystem::path& folder,
                                         const Settings& settings) {
    // The buffer's options are built from the folder and the settings, and the engine's status is
    // returned as it stands.
    return start_buffer_engine(app, app.state.buffer, buffer_options_from(folder, settings));
}

void ProgramStartupHooks::recover_unfinished_captures(AppHandle& app, int64_t named_before) {
    // Recovery runs on the blocking pool, so start-up does not wait for it; app is captured by
    // reference and must outlive the task.
    app.runtime.spawn_blocking_raw([&app, named_before] { recover_and_tell(app, named_before); });
}

void ProgramStartupHooks::run_tray_action(AppHandle& app, std::string_view action) {
    zorvo::run_tray_action(app, action);
}

}  // namespace zorvo
