#pragma once

// A private desktop for system tests: an Xvfb server, a D-Bus session bus, and a home with its
// own XDG folders, so tests run in parallel without seeing each other or the user's desktop.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

class DesktopSession {
  public:
    DesktopSession() {
        env_ = {{"HOME", (temp_ / "home").string()},
                {"XDG_CONFIG_HOME", (temp_ / "home" / ".config").string()},
                {"XDG_DATA_HOME", (temp_ / "home" / ".local" / "share").string()},
                {"XDG_RUNTIME_DIR", (temp_ / "run").string()},
                {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                {"NO_AT_BRIDGE", "1"},
                {"LANG", "C.UTF-8"}};
        std::filesystem::create_directories(temp_ / "home" / ".config");
        std::filesystem::create_directories(temp_ / "run");
        std::filesystem::permissions(temp_ / "run", std::filesystem::perms::owner_all);
        xvfb_ = ChildProcess({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", "-noreset"},
                             reading_output());
        display_ = xvfb_.read_line(kServerStart).value_or("");
        env_["DISPLAY"] = ":" + display_;
        dbus_ = ChildProcess(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
            reading_output());
        bus_ = dbus_.read_line(kServerStart).value_or("");
        env_["DBUS_SESSION_BUS_ADDRESS"] = bus_;
    }
    ~DesktopSession() {
        // The programs first, while the servers they talk to are still there.
        started_.clear();
        dbus_.stop();
        xvfb_.stop();
    }

    bool ready() const { return !display_.empty() && !bus_.empty(); }
    const std::filesystem::path& folder() const { return temp_.path(); }
    std::map<std::string, std::string>& env() { return env_; }

    // Starts a program in the session, its output going to `log`; it is stopped when the
    // session ends.
    pid_t start(const std::vector<std::string>& argv, const std::filesystem::path& log) {
        ChildOptions options = ChildOptions::logging_to(log);
        options.env = env_;
        const ChildProcess& started = started_.emplace_back(argv, options);
        return started.pid();
    }

    // Runs a program to its end (at most timeout) and returns its exit code and output.
    ProcessResult run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return run_program(argv, timeout, env_);
    }

    // Polls until check() holds or the time is up.
    static bool wait_for(const std::function<bool()>& check,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return wait_until(check, timeout, std::chrono::milliseconds(100));
    }

    // The exit code of a started program once it has ended, or none while it runs.
    std::optional<int> exit_code(pid_t pid, std::chrono::milliseconds timeout) {
        for (auto it = started_.begin(); it != started_.end(); ++it) {
            if (it->pid() != pid) continue;
            auto code = it->wait_exit(timeout);
            if (code) started_.erase(it);
            return code;
        }
        return std::nullopt;
    }

  private:
    static constexpr std::chrono::seconds kServerStart{60};

    ChildOptions reading_output() const {
        ChildOptions options = ChildOptions::reading_output();
        options.env = env_;
        return options;
    }

    TempDir temp_;
    std::map<std::string, std::string> env_;
    std::string display_;
    std::string bus_;
    ChildProcess xvfb_;
    ChildProcess dbus_;
    std::list<ChildProcess> started_;
};

}  // namespace zorvo::testing
