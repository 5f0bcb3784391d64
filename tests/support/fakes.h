#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/updater_service.h"
#include "app/upload_service.h"
#include "core/clock.h"
#include "core/main_thread.h"
#include "core/task_runtime.h"
#include "platform/desktop_opener.h"
#include "platform/event_sink.h"
#include "platform/known_folders.h"
#include "platform/process_runner.h"
#include "platform/windows.h"

namespace zorvo::testing {

// One event as the pages would receive it.
struct SentEvent {
    std::string window;  // empty: all windows
    std::string name;
    std::string payload;
    bool operator==(const SentEvent&) const = default;
};

class FakeEventSink final : public EventSink {
  public:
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
    std::vector<SentEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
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

class FakeWindow final : public AppWindow {
  public:
    std::optional<MonitorRect> monitor = MonitorRect{0, 0, 1920, 1080, 1.0};
    std::optional<WindowSize> size = WindowSize{300, 96};
    Result<bool> visible = false;
    std::vector<std::string> calls;

    Result<bool> is_visible() override { return visible; }
    void show() override {
        calls.push_back("show");
        visible = true;
    }
    void hide() override {
        calls.push_back("hide");
        visible = false;
    }
    void set_focus() override { calls.push_back("focus"); }
    std::optional<MonitorRect> current_monitor() override { return monitor; }
    std::optional<WindowSize> outer_size() override { return size; }
    void set_position(int32_t x, int32_t y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void set_size(WindowSize s) override {
        calls.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
};

class FakeWindowHost final : public WindowHost {
  public:
    std::map<std::string, FakeWindow, std::less<>> windows;
    AppWindow* find(std::string_view label) override {
        auto found = windows.find(label);
        return found == windows.end() ? nullptr : &found->second;
    }
};

class FakeKnownFolders final : public KnownFolders {
  public:
    std::optional<std::filesystem::path> videos_folder, profile_folder, roaming_folder,
        local_folder;
    std::optional<std::filesystem::path> videos() override { return videos_folder; }
    std::optional<std::filesystem::path> profile() override { return profile_folder; }
    std::optional<std::filesystem::path> roaming_data() override { return roaming_folder; }
    std::optional<std::filesystem::path> local_data() override { return local_folder; }
};

class FakeClock final : public WallClock {
  public:
    std::atomic<int64_t> filetime{kFiletimeUnixEpoch + 17'000'000'000'000'000};
    int64_t now_filetime() override { return filetime.load(); }
};

// Runs spawned work on the calling thread, at once.
class InlineRuntime final : public TaskRuntime {
  public:
    void spawn(std::function<void()> fn) override { fn(); }
    void spawn_blocking_raw(std::function<void()> fn) override { fn(); }
    void after(std::chrono::milliseconds, std::function<void()> fn) override { fn(); }
};

// Holds spawned work until the test runs it.
class ManualRuntime final : public TaskRuntime {
  public:
    void spawn(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }
    void spawn_blocking_raw(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }
    void after(std::chrono::milliseconds, std::function<void()> fn) override {
        queue_.push_back(std::move(fn));
    }
    size_t pending() const { return queue_.size(); }
    void run_all() {
        while (!queue_.empty()) {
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
    bool post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
        return true;
    }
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
    void spawn_upload(AppHandle&, std::string job_id, std::vector<std::string> paths,
                      std::string privacy, std::optional<std::string>, std::optional<std::string>,
                      std::optional<std::string>) override {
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
        if (delegate != nullptr) return delegate->run(request);
        return error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    Status start_detached(const std::filesystem::path& program,
                          const std::vector<std::string>& args) override {
        if (delegate != nullptr) return delegate->start_detached(program, args);
        return error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
    }
};

// An updater that answers from a script and records what it was asked.
class FakeUpdaterService final : public UpdaterService {
  public:
    Result<std::optional<UpdateOffer>> check() override {
        ++checks;
        return check_answer;
    }
    Status download_and_install(std::string_view handle) override {
        installs.emplace_back(handle);
        return install_answer;
    }
    Status restart() override {
        ++restarts;
        return Status{};
    }
    Result<std::optional<UpdateOffer>> check_answer = std::optional<UpdateOffer>{};
    Status install_answer{};
    int checks = 0;
    int restarts = 0;
    std::vector<std::string> installs;
};

}  // namespace zorvo::testing
