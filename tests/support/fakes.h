#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/hotkeys.h"
#include "app/shell_services.h"
#include "app/startup_hooks.h"
#include "app/updater_service.h"
#include "app/upload_service.h"
#include "core/clock.h"
#include "core/main_thread.h"
#include "core/task_runtime.h"
#include "discord/discord_rpc.h"
#include "platform/app_lifecycle.h"
#include "platform/autostart.h"
#include "platform/desktop_opener.h"
#include "platform/event_sink.h"
#include "platform/global_shortcuts.h"
#include "platform/known_folders.h"
#include "platform/page_media.h"
#include "platform/process_runner.h"
#include "platform/tray_host.h"
#include "platform/windows.h"

namespace zorvo::testing {

// One event as the pages would receive it.
struct SentEvent {
    std::string window;  // empty: all windows
    std::string name;
    std::string payload;
    // The defaulted equality lets a test compare the whole result of events() with an expected
    // list in one assertion.
    bool operator==(const SentEvent&) const = default;
};

class FakeEventSink final : public EventSink {
  public:
    // Both emits always succeed; the lock lets emits from several threads interleave with a test's
    // read without the vector being modified mid-copy.
    Status emit_all(std::string_view event, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({"", std::string(event), payload});
        return {};
    }
    Status emit_to(std::string_view window, std::string_view event,
                   const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(window), std::string(event), payload});
        return {};
    }
    // A copy made under the lock, so the test can inspect it while further events arrive.
    std::vector<SentEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Names alone, in the order they were emitted, for tests that check a sequence and not
    // payloads.
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) out.push_back(e.name);
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SentEvent> events_;
};

// A window whose show and hide, like the real one's, are queued to the main thread: they take
// effect when the test pumps that queue (at once when no queue is given). Like the real one, it
// may be called from several threads at once; `calls` is read once they are done.
class FakeWindow final : public AppWindow {
  public:
    explicit FakeWindow(MainThread* main_thread = nullptr) : main_thread_(main_thread) {}

    std::optional<MonitorRect> monitor = MonitorRect{0, 0, 1920, 1080, 1.0};
    std::optional<WindowSize> size = WindowSize{300, 96};
    // A Result, so is_visible returns whatever a test stores here, an error included.
    Result<bool> visible = false;
    std::vector<std::string> calls;

    Result<bool> is_visible() override { return visible; }
    // The call is noted before the change is queued, so `calls` shows the request even while the
    // change waits for a pump.
    void show() override {
        note("show");
        change_visibility(true);
    }
    void hide() override {
        note("hide");
        change_visibility(false);
    }
    void set_focus() override { note("focus"); }
    std::optional<MonitorRect> current_monitor() override { return monitor; }
    std::optional<WindowSize> outer_size() override { return size; }
    void set_position(int32_t x, int32_t y) override {
        note("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void set_size(WindowSize s) override {
        note("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }

  private:
    void note(std::string call) {
        std::lock_guard lock(calls_mutex_);
        calls.push_back(std::move(call));
    }
    void change_visibility(bool shown) {
        // Applies at once when there is no main thread or post refuses the task; the posted lambda
        // captures `this`, so the window must outlive the pump that runs it.
        if (main_thread_ == nullptr || !main_thread_->post([this, shown] { visible = shown; })) {
            visible = shown;
        }
    }

    MainThread* main_thread_;
    std::mutex calls_mutex_;
};

class FakeWindowHost final : public WindowHost {
  public:
    // std::less<> makes lookup transparent, so find() takes a string_view label without building a
    // std::string.
    std::map<std::string, FakeWindow, std::less<>> windows;
    AppWindow* find(std::string_view label) override {
        auto found = windows.find(label);
        // An unknown label gives nullptr, so a test models a missing window by erasing its entry.
        return found == windows.end() ? nullptr : &found->second;
    }
};

class FakeKnownFolders final : public KnownFolders {
  public:
    // Each unset folder answers none, as on a system where that folder is unknown.
    std::optional<std::filesystem::path> videos_folder, profile_folder, roaming_folder,
        local_folder;
    std::optional<std::filesystem::path> videos() override { return videos_folder; }
    std::optional<std::filesystem::path> profile() override { return profile_folder; }
    std::optional<std::filesystem::path> roaming_data() override { return roaming_folder; }
    std::optional<std::filesystem::path> local_data() override { return local_folder; }
};

class FakeClock final : public WallClock {
  public:
    // Atomic, so a test can move the clock with a store while other threads read it.
    std::atomic<int64_t> filetime{kFiletimeUnixEpoch + 17'000'000'000'000'000};
    int64_t now_filetime() override { return filetime.load(); }
};

// Runs spawned work on the calling thread, at once.
class InlineRuntime final : public TaskRuntime {
  public:
    // The delay given to after() is ignored as well, and work spawned from inside a task runs
    // nested on the same stack before the outer spawn returns.
    void spawn(std::function<void()> fn) override { fn(); }
    void spawn_blocking_raw(std::function<void()> fn) override { fn(); }
    void after(std::chrono::milliseconds, std::function<void()> fn) override { fn(); }
};

// Holds spawned work until the test runs it.
class ManualRuntime final : public TaskRuntime {
  public:
    // All three kinds of work share one FIFO queue and after() drops its delay, so the only order
    // is the order of the calls.
    void spawn(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }
    void spawn_blocking_raw(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }
    void after(std::chrono::milliseconds, std::function<void()> fn) override {
        queue_.push_back(std::move(fn));
    }
    size_t pending() const { return queue_.size(); }
    void run_all() {
        while (!queue_.empty()) {
            // The task is moved out and popped before it runs, so work it spawns lands behind the
            // rest and still runs within this same run_all().
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            fn();
        }
    }

  private:
    std::deque<std::function<void()>> queue_;
};

// The test's own thread is the main thread; posted work waits in a queue until pumped.
class FakeMainThread final : public MainThread {
  public:
    // Always accepts, so with this main thread FakeWindow never takes its apply-at-once path; work
    // runs only inside pump().
    bool post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
        return true;
    }
    // owner_ is fixed when the object is built, so whichever thread constructs it counts as the
    // main thread.
    bool is_current() const override { return std::this_thread::get_id() == owner_; }
    void pump() {
        while (true) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

  private:
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

struct UploadCall {
    std::string job_id;
    std::vector<std::string> paths;
    std::string privacy;
};

class FakeUploadService final : public UploadService {
  public:
    // Only job id, paths and privacy are kept; the descriptors and the three optional strings are
    // not recorded.
    void spawn_upload(AppHandle&, std::string job_id, std::vector<std::string> paths,
                      std::vector<UniqueFd>, std::string privacy, std::optional<std::string>,
                      std::optional<std::string>, std::optional<std::string>) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(job_id), std::move(paths), std::move(privacy)});
    }
    std::vector<UploadCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<UploadCall> calls_;
};

// Records what would have been opened.
class FakeDesktopOpener final : public DesktopOpener {
  public:
    std::vector<std::string> calls;
    // Every request succeeds and is logged with its kind first, e.g. reveal("/tmp/a.mp4") records
    // "reveal /tmp/a.mp4".
    Status open_path(const std::filesystem::path& path) override {
        calls.push_back("open " + path.string());
        return {};
    }
    Status open_url(std::string_view url) override {
        calls.push_back("url " + std::string(url));
        return {};
    }
    Status reveal(const std::filesystem::path& path) override {
        calls.push_back("reveal " + path.string());
        return {};
    }
};

// Hands runs to a real runner when a test gives one; otherwise nothing can be started.
class FakeProcessRunner final : public ProcessRunner {
  public:
    ProcessRunner* delegate = nullptr;
    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        // Without a delegate every run fails with no_such_file_or_directory, as if the program
        // were not installed.
        if (delegate != nullptr) return delegate->run(request);
        return error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    Status start_detached(const std::filesystem::path& program,
                          const std::vector<std::string>& args) override {
        if (delegate != nullptr) return delegate->start_detached(program, args);
        return error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
    }
};
// Presence settings for tests: no socket folder, so nothing ever connects unless a test gives
// its own folders.
inline DiscordConfig fake_discord_config() {
    DiscordConfig config;
    config.own_app_id = "1000000000000000001";
    config.roblox_app_id = "2000000000000000002";
    // The .test top-level domain is reserved, so these origins never resolve to a real host.
    config.image_origin = "https://img.test";
    config.web_origin = "https://web.test";
    return config;
}
// A global-shortcut facility whose taken keys the test chooses; press() plays a key.
class FakeGlobalShortcuts final : public GlobalShortcuts {
  public:
    // Compared with canonical_text of each shortcut, so entries must be written in that canonical
    // form.
    std::set<std::string> taken;  // canonical texts another program holds
    std::vector<std::string> registered;
    std::vector<std::string> calls;

    void set_handler(Handler handler) override { handler_ = std::move(handler); }
    Status register_shortcut(const Accelerator& shortcut) override {
        // Every attempt is logged before any check, failed ones included; a taken key is refused
        // before duplicates are looked at, so registering the same free key twice logs two
        // "register" entries and fails the second time with "already registered".
        std::string canonical = canonical_text(shortcut);
        calls.push_back("register " + canonical);
        if (taken.contains(canonical)) return AppError::message("taken by another program");
        for (const auto& r : registered) {
            if (r == canonical) return AppError::message("already registered");
        }
        registered.push_back(canonical);
        return {};
    }
    void unregister_all() override {
        calls.push_back("unregister_all");
        registered.clear();
    }
    // Delivers a press or release the way the desktop would: only for registered shortcuts.
    void press(const std::string& text, bool pressed = true) {
        auto parsed = parse_accelerator(text);
        // An unparsable text or a missing handler makes press a no-op; the handler gets the
        // accelerator parsed from `text`, matched by canonical text.
        if (!parsed || !handler_) return;
        for (const auto& r : registered) {
            if (r == canonical_text(*parsed)) handler_(*parsed, pressed);
        }
    }

  private:
    Handler handler_;
};

class FakeTray final : public TrayHost {
  public:
    bool created = false;
    Status create_result;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    std::function<void(const std::string&)> on_menu_item;

    Status create(const std::string& text, const std::vector<TrayMenuItem>& items,
                  std::function<void(const std::string&)> callback) override {
        // create_result starts as an empty, successful Status; storing an error makes create fail
        // and leaves `created` false, so exists() reports no tray. set_menu and set_tooltip
        // succeed even before create.
        if (!create_result) return create_result;
        created = true;
        tooltip = text;
        menu = items;
        on_menu_item = std::move(callback);
        return {};
    }
    bool exists() const override { return created; }
    Status set_menu(const std::vector<TrayMenuItem>& items) override {
        menu = items;
        return {};
    }
    Status set_tooltip(const std::string& text) override {
        tooltip = text;
        return {};
    }
};

class FakeLifecycle final : public AppLifecycle {
  public:
    std::optional<int> exit_code;
    void exit(int code) override { exit_code = code; }
};

class FakeAutostart final : public Autostart {
  public:
    Status result;
    std::optional<bool> enabled;
    Status enable() override {
        // `enabled` changes only when `result` succeeds; is_enabled reports false until either
        // call has succeeded.
        if (result) enabled = true;
        return result;
    }
    Status disable() override {
        if (result) enabled = false;
        return result;
    }
    bool is_enabled() override { return enabled.value_or(false); }
};

// Records what start-up asked of the other subsystems.
class FakeStartupHooks final : public StartupHooks {
  public:
    std::vector<std::string> calls;
    Status buffer_result;
    // When set (FakeApp points it at AppState's buffer flag), a successful start_buffer stores
    // true here, so code reading the buffer state sees it running.
    std::shared_ptr<std::atomic<bool>> buffer_running;
    std::optional<int64_t> recovery_named_before;

    void restore_api_session(AppHandle&) override { calls.push_back("restore_api_session"); }
    void apply_codec_setting(AppHandle&, const Settings& s) override {
        calls.push_back("codec " + s.codec);
    }
    void start_presence(AppHandle&) override { calls.push_back("start_presence"); }
    Status start_buffer(AppHandle&, const std::filesystem::path& folder, const Settings&) override {
        // Only the folder's last component is recorded, e.g. a folder ending in Videos logs
        // "start_buffer Videos".
        calls.push_back("start_buffer " + folder.filename().string());
        if (buffer_result && buffer_running) buffer_running->store(true);
        return buffer_result;
    }
    void recover_unfinished_captures(AppHandle&, int64_t named_before) override {
        calls.push_back("recover_unfinished_captures");
        // The cutoff is kept so a test can check which value start-up passed.
        recovery_named_before = named_before;
    }
    void run_tray_action(AppHandle&, std::string_view action) override {
        calls.push_back("tray " + std::string(action));
    }
};

// An updater that answers from a script and records what it was asked.
// Plays the formats listed and shows pictures up to a number of pixels; a test sets either.
class FakePageMedia final : public PageMedia {
  public:
    // A format plays only when it equals one listed here; by default only h264 in yuv420p.
    std::vector<VideoFormat> playable = {{"h264", "yuv420p"}};
    uint64_t most_pixels = 100'000'000;
    bool plays(const VideoFormat& video) const override {
        return std::find(playable.begin(), playable.end(), video) != playable.end();
    }
    bool shows_picture(uint32_t width, uint32_t height) const override {
        // Multiplied in 64 bits so that, e.g., 70000 x 70000 gives 4.9 billion rather than
        // wrapping in uint32, and is refused against the default 100'000'000.
        return uint64_t{width} * height <= most_pixels;
    }
};

class FakeUpdaterService final : public UpdaterService {
  public:
    // Each check counts and returns check_answer, by default success with no offer.
    Result<std::optional<UpdateOffer>> check() override {
        ++checks;
        return check_answer;
    }
    Status download_and_install(std::string_view handle) override {
        // The handle is recorded even when install_answer is an error.
        installs.emplace_back(handle);
        return install_answer;
    }
    // Always succeeds and only counts, so a test checks `restarts` to see that a restart was asked
    // for.
    Status restart() override {
        ++restarts;
        return Status{};
    }
    bool installed_by_package() override { return from_package; }
    Result<std::optional<UpdateOffer>> check_answer = std::optional<UpdateOffer>{};
    bool from_package = false;
    Status install_answer{};
    int checks = 0;
    int restarts = 0;
    std::vector<std::string> installs;
};

}  // namespace zorvo::testing
