/*
 * Implements the program's startup hooks by forwarding each to its subsystem: session restore, the
 * codec setting and presence start. Tray actions go to the UnavailableStartupHooks handler.
 */
#include "commands/program_hooks.h"

#include "app/app_handle.h"
#include "app/placeholder_services.h"
#include "discord/discord_rpc.h"
#include "media/encoder_choice.h"
#include "upload/tavix_services.h"

namespace zorvo {

void ProgramStartupHooks::restore_api_session(AppHandle& app) {
    zorvo::restore_api_session(app);
}

// Only the settings are used; the app handle is ignored.
void ProgramStartupHooks::apply_codec_setting(AppHandle&, const Settings& settings) {
    zorvo::apply_codec_setting(settings);
}

void ProgramStartupHooks::start_presence(AppHandle& app) {
    start_discord_rpc(app.discord, app);
}

void ProgramStartupHooks::run_tray_action(AppHandle& app, std::string_view action) {
    UnavailableStartupHooks().run_tray_action(app, action);
}

}  // namespace zorvo
