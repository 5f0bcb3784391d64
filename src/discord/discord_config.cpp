/*
 * Builds the Discord settings from the build-time ZORVO_ macros for the app ids and origins, plus
 * the socket folders found in the environment.
 */
#include "discord/discord_rpc.h"

namespace zorvo {

DiscordConfig default_discord_config() {
    DiscordConfig config;
    config.own_app_id = ZORVO_DISCORD_APP_ID;
    config.roblox_app_id = ZORVO_DISCORD_ROBLOX_APP_ID;
    config.image_origin = ZORVO_IMAGE_SERVER_ORIGIN;
    config.web_origin = ZORVO_WEB_ORIGIN;
    config.ipc.socket_dirs = default_discord_socket_dirs();
    return config;
}

}  // namespace zorvo
