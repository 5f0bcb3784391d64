/*
 * Builds and sends the Discord activity for the game found among the running processes.
 * send_presence looks up the first matching game and moves the connection to that game's
 * application id when it differs from the held one. It then builds the activity from the picture
 * results, the signed-in name and the start time, and sends it under client_mutex. With no game
 * found, the activity is cleared instead. check_game_images fills the per-slug picture results
 * that send_presence reads.
 */
#include "discord/presence_updates.h"

#include <unistd.h>

#include "app/app_handle.h"
#include "discord/discord_rpc.h"

namespace zorvo {
namespace {

std::optional<KnownGame> find_game(DiscordRpc& rpc) {
    auto& processes = rpc.services().processes;
    // Without a process service no game is ever found, so every update clears the activity.
    if (!processes) return std::nullopt;
    return detect_game(*processes);
}

const std::string& wanted_app_id(DiscordRpc& rpc, const KnownGame& game) {
    return game.app_id == GameAppId::Roblox ? rpc.config().roblox_app_id : rpc.config().own_app_id;
}

// Sends one SET_ACTIVITY on the held connection; a failed write closes and drops it. Call with
// `client_mutex` held.
void send_activity_locked(DiscordRpc& rpc, const DiscordJson& activity) {
    if (!rpc.client.has_value()) return;
    if (send_frame(*rpc.client, kOpFrame, set_activity_command(activity, ::getpid()))) return;
    // Dropping the connection makes discord_rpc_running false, so the worker leaves at its next
    // round; only a later start_discord_rpc connects again.
    close_discord_client(*rpc.client);
    rpc.client.reset();
}

// Moves the held connection to another application id. A failed reconnect leaves presence off
// with the old id recorded; without a held connection nothing is made.
void switch_app_id(DiscordRpc& rpc, const std::string& wanted) {
    std::lock_guard lock(rpc.client_mutex);
    if (!rpc.client.has_value()) return;
    close_discord_client(*rpc.client);
    rpc.client.reset();
    DiscordClient fresh = new_discord_client(wanted);
    if (!connect_discord_client(fresh, rpc.config().ipc)) return;
    rpc.client.emplace(std::move(fresh));
    // connected_app_id is taken inside client_mutex, following the lock order of DiscordRpc.
    rpc.connected_app_id.with([&](std::string& id) { id = wanted; });
}

}  // namespace

DiscordJson build_activity(const KnownGame& game, bool has_picture,
                           const std::optional<std::string>& username, uint64_t started_at_ms,
                           const std::string& image_origin, const std::string& web_origin) {
    std::string name(game.name);
    DiscordJson assets;
    if (has_picture) {
        assets = {{"large_image", image_origin + "/games/" + std::string(game.slug) + ".png"},
                  {"large_text", name},
                  {"small_image", image_origin + "/icon.png"},
                  {"small_text", "Zorvo"}};
    } else {
        assets = {{"large_image", image_origin + "/icon.png"}, {"large_text", name}};
    }

    DiscordJson buttons = DiscordJson::array();
    if (username.has_value() && !username->empty()) {
        buttons.push_back({{"label", "Follow on Zorvo"},
                           {"url", web_origin + "/u/" + encode_path_segment(*username)}});
    }
    buttons.push_back({{"label", "Download Zorvo"}, {"url", web_origin + "/download"}});

    DiscordJson activity = {{"assets", assets},
                            {"buttons", buttons},
                            {"details", "Clipping " + name},
                            {"state", "With Zorvo"}};
    // A value of 0 means presence never started, so the activity then carries no start time.
    auto start = static_cast<int64_t>(started_at_ms);
    if (start > 0) activity["timestamps"] = {{"start", start}};
    return activity;
}

void update_presence(DiscordRpc& rpc, AppHandle& app) {
    // This is set before the game lookup so that a capture's earlier clearing stops holding the
    // worker back, even when no game is found.
    rpc.presence_wanted.exchange(true);
    if (!find_game(rpc).has_value()) {
        clear_presence(rpc);
        return;
    }
    // send_presence lists the processes again, so a game that exits between the two lookups ends
    // in a cleared activity.
    send_presence(rpc, app);
}

void clear_presence(DiscordRpc& rpc) {
    std::lock_guard lock(rpc.client_mutex);
    send_activity_locked(rpc, nullptr);
}

void send_presence(DiscordRpc& rpc, AppHandle& app) {
    std::optional<KnownGame> game = find_game(rpc);
    if (!game.has_value()) {
        clear_presence(rpc);
        return;
    }

    const std::string& wanted = wanted_app_id(rpc, *game);
    bool same_app = rpc.connected_app_id.with([&](const std::string& id) { return id == wanted; });
    // This happens before the send. If the reconnect fails, client is empty and the send below
    // does nothing.
    if (!same_app) switch_app_id(rpc, wanted);

    // A slug with no result yet, as while the image check still runs, counts as having no picture.
    bool has_picture = rpc.game_images->with([&](const auto& images) {
        auto found = images.find(std::string(game->slug));
        return found != images.end() && found->second;
    });
    std::optional<std::string> username;
    // This is called before client_mutex is taken, because it takes the session lock of AppState.
    if (rpc.services().account_username) username = rpc.services().account_username(app);
    DiscordJson activity = build_activity(*game, has_picture, username, rpc.started_at_ms.load(),
                                          rpc.config().image_origin, rpc.config().web_origin);

    std::lock_guard lock(rpc.client_mutex);
    send_activity_locked(rpc, activity);
}

void check_game_images(ImageProbe& probe, const std::string& image_origin,
                       Guarded<std::map<std::string, bool>>& results) {
    for (auto slug : game_slugs()) {
        std::string key(slug);
        bool available = probe.available(image_origin + "/games/" + key + ".png");
        // Each result is stored as soon as its probe answers, so presence can use pictures already
        // known while later slugs are still being checked. The results lock is never held during a
        // request.
        results.with([&](auto& images) { images[key] = available; });
    }
}

}  // namespace zorvo
