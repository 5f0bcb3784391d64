#include "discord/discord_rpc.h"

#include <system_error>
#include <thread>

#include "app/app_handle.h"
#include "core/clock.h"
#include "discord/presence_updates.h"

namespace zorvo {
namespace {

uint64_t unix_millis(WallClock& clock) {
    int64_t since_epoch = clock.now_filetime() - kFiletimeUnixEpoch;
    return since_epoch > 0 ? static_cast<uint64_t>(since_epoch / 10'000) : 0;
}

}  // namespace

DiscordRpc::DiscordRpc(DiscordConfig config, DiscordServices services)
    : game_images(std::make_shared<Guarded<std::map<std::string, bool>>>()),
      config_(std::move(config)),
      services_(std::move(services)) {
    connected_app_id.with([&](std::string& id) { id = config_.own_app_id; });
    if (!services_.ticker) services_.ticker = std::make_shared<SteadyPresenceTicker>();
}

DiscordRpc::~DiscordRpc() {
    {
        std::lock_guard lock(workers_mutex_);
        closing_ = true;
    }
    generation.fetch_add(1);
    services_.ticker->wake_all();
    std::unique_lock lock(workers_mutex_);
    workers_done_.wait(lock, [&] { return live_workers_ == 0; });
}

bool DiscordRpc::enter_worker() {
    std::lock_guard lock(workers_mutex_);
    if (closing_) return false;
    ++live_workers_;
    return true;
}

void DiscordRpc::leave_worker() {
    // Notified under the lock: the destructor may free this object as soon as it sees zero.
    std::lock_guard lock(workers_mutex_);
    --live_workers_;
    workers_done_.notify_all();
}

size_t DiscordRpc::live_workers() {
    std::lock_guard lock(workers_mutex_);
    return live_workers_;
}

bool discord_rpc_running(DiscordRpc& rpc) {
    std::lock_guard lock(rpc.client_mutex);
    return rpc.client.has_value();
}

void start_discord_rpc(DiscordRpc& rpc, AppHandle& app) {
    {
        std::lock_guard lock(rpc.client_mutex);
        if (rpc.client.has_value()) return;
        DiscordClient fresh = new_discord_client(rpc.config().own_app_id);
        if (!connect_discord_client(fresh, rpc.config().ipc)) return;
        rpc.client.emplace(std::move(fresh));
        rpc.connected_app_id.with([&](std::string& id) { id = rpc.config().own_app_id; });
    }
    rpc.started_at_ms.exchange(unix_millis(app.clock));

    bool have_results = rpc.game_images->with([](const auto& images) { return !images.empty(); });
    if (!have_results) spawn_game_image_check(rpc, app);

    update_presence(rpc, app);

    uint64_t generation = rpc.generation.fetch_add(1) + 1;
    // A worker of an earlier start that is still asleep leaves now instead of at its next round.
    rpc.services().ticker->wake_all();
    if (!rpc.enter_worker()) return;
    try {
        std::thread([&rpc, worker_app = app, generation] {
            discord_presence_loop(rpc, worker_app, generation);
            rpc.leave_worker();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: presence shows what was just sent, without refreshes.
        rpc.leave_worker();
    }
}

void stop_discord_rpc(DiscordRpc& rpc) {
    rpc.generation.fetch_add(1);
    rpc.services().ticker->wake_all();
    std::lock_guard lock(rpc.client_mutex);
    if (!rpc.client.has_value()) return;
    close_discord_client(*rpc.client);
    rpc.client.reset();
}

void spawn_game_image_check(DiscordRpc& rpc, AppHandle& app) {
    // The job holds its own copies, so it may finish after the presence state is gone. Its
    // calls to the image server are long work: they never hold a worker.
    auto results = rpc.game_images;
    auto make_probe = rpc.services().make_image_probe;
    std::string origin = rpc.config().image_origin;
    app.runtime.spawn_blocking_raw([results, make_probe, origin] {
        std::unique_ptr<ImageProbe> probe = make_probe ? make_probe() : nullptr;
        if (!probe) {
            for (auto slug : game_slugs()) {
                results->with([&](auto& images) { images[std::string(slug)] = false; });
            }
            return;
        }
        check_game_images(*probe, origin, *results);
    });
}

void discord_presence_loop(DiscordRpc& rpc, AppHandle app, uint64_t generation) {
    while (true) {
        rpc.services().ticker->wait(rpc.config().refresh_period, rpc.generation, generation);
        if (rpc.generation.load() != generation) return;
        if (!discord_rpc_running(rpc)) return;
        if (app.state.recording_active()) continue;
        // A capture's start cleared the flag: the activity it sent stays until its stop, except
        // that a running replay buffer, which may last all session, does not hold it.
        if (!rpc.presence_wanted.load() && !app.state.buffer_running()) continue;
        update_presence(rpc, app);
    }
}

}  // namespace zorvo
