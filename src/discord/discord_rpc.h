#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/guarded.h"
#include "discord/discord_ipc.h"
#include "discord/image_probe.h"
#include "discord/presence_ticker.h"
#include "discord/presence_updates.h"
#include "platform/process_list.h"

namespace zorvo {

struct AppHandle;

// The values presence is built from. The application ids and origins are build settings
// (default_discord_config).
struct DiscordConfig {
    // The program's own Discord application id: 19 decimal digits, passed to Discord unchanged.
    std::string own_app_id;
    // The id the Roblox rows of the game table are published under.
    std::string roblox_app_id;
    // Origin of the image server ("/icon.png", "/games/<slug>.png").
    std::string image_origin;
    // Origin of the web site ("/u/<name>", "/download").
    std::string web_origin;
    DiscordIpcOptions ipc;
    std::chrono::milliseconds refresh_period{5000};
};

// The build's settings, with the socket folders of this session.
DiscordConfig default_discord_config();

// What presence needs from around it. Every member may stay empty: no processes are found, no
// picture is available, the worker sleeps on the steady clock and nobody is signed in.
struct DiscordServices {
    std::shared_ptr<ProcessList> processes;
    // Makes the image check's own HTTP client.
    std::function<std::unique_ptr<ImageProbe>()> make_image_probe;
    std::shared_ptr<PresenceTicker> ticker;
    // The signed-in user's name, for the "Follow" button. Takes the session lock of AppState, so
    // it is never called under a lock of DiscordRpc.
    std::function<std::optional<std::string>(AppHandle&)> account_username;
};

// The Discord presence state, created once at start-up and kept for the life of the process.
// Lock order: `client_mutex` before `connected_app_id`; `game_images` is never held with another
// lock, and no lock here is held while a lock of AppState is taken.
class DiscordRpc {
  public:
    DiscordRpc(DiscordConfig config, DiscordServices services);
    // Ends the worker (cutting its sleep short) and waits for it.
    ~DiscordRpc();
    DiscordRpc(const DiscordRpc&) = delete;
    DiscordRpc& operator=(const DiscordRpc&) = delete;

    // The connection; presence runs exactly while one is held. Frames are written only under
    // this lock.
    std::mutex client_mutex;
    std::optional<DiscordClient> client;
    // The application id the held connection was made for; changed only under `client_mutex`.
    Guarded<std::string> connected_app_id;
    // Each worker start increments it first; a worker ends once it differs from its own.
    std::atomic<uint64_t> generation{0};
    // When presence last started, in Unix milliseconds (0: never).
    std::atomic<uint64_t> started_at_ms{0};
    // Per slug: whether the image server has the game's picture. Shared with the image check,
    // which may still run when this object goes.
    std::shared_ptr<Guarded<std::map<std::string, bool>>> game_images;
    // Whether the worker may refresh; cleared when a capture starts, set by update_presence.
    std::atomic<bool> presence_wanted{true};

    const DiscordConfig& config() const { return config_; }
    DiscordServices& services() { return services_; }

    // Worker threads register here so that destruction waits for them; false once closing.
    bool enter_worker();
    void leave_worker();
    size_t live_workers();

  private:
    DiscordConfig config_;
    DiscordServices services_;
    std::mutex workers_mutex_;
    std::condition_variable workers_done_;
    size_t live_workers_ = 0;
    bool closing_ = false;
};

// Starts presence when it is not running: connects with the program's own id, records the start
// time, starts the image check when no result exists yet, sends the first update and starts a
// new worker. A failed connection is silent and leaves presence off.
void start_discord_rpc(DiscordRpc& rpc, AppHandle& app);

// Switches presence off: ends the worker and closes the connection with a close frame.
void stop_discord_rpc(DiscordRpc& rpc);

// True while a connection is held.
bool discord_rpc_running(DiscordRpc& rpc);

// Starts check_game_images on the async runtime and returns at once.
void spawn_game_image_check(DiscordRpc& rpc, AppHandle& app);

// The worker's body: every refresh period, refreshes the activity until the generation changes
// or presence is off. It pauses while a recording runs or a capture's start asked it to, but
// keeps refreshing while only the replay buffer runs, so a game started or closed during a
// buffering session still shows.
void discord_presence_loop(DiscordRpc& rpc, AppHandle app, uint64_t generation);

}  // namespace zorvo
