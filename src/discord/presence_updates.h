#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/guarded.h"
#include "core/url_encode.h"
#include "discord/discord_ipc.h"
#include "discord/game_table.h"
#include "discord/image_probe.h"

namespace zorvo {

class DiscordRpc;
struct AppHandle;

// Marks presence as wanted and shows the running game, or clears the activity when none runs.
void update_presence(DiscordRpc& rpc, AppHandle& app);

// Shows the running game (switching the connection to the game's own application id when it
// has one), or clears the activity when none runs. Never connects when presence is off.
void send_presence(DiscordRpc& rpc, AppHandle& app);

// Sends an activity of null; a failed write drops the connection.
void clear_presence(DiscordRpc& rpc);

// One HEAD request per slug of the game table, in order, each result stored as it comes.
void check_game_images(ImageProbe& probe, const std::string& image_origin,
                       Guarded<std::map<std::string, bool>>& results);

// The activity for a game, as sent in SET_ACTIVITY.
DiscordJson build_activity(const KnownGame& game, bool has_picture,
                           const std::optional<std::string>& username, uint64_t started_at_ms,
                           const std::string& image_origin, const std::string& web_origin);

}  // namespace zorvo
