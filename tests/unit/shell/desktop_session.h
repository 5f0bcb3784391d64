#pragma once

// A private desktop for system tests: an Xvfb server, a D-Bus session bus, and a home with its
// own XDG folders, so tests run in parallel without seeing each other or the user's desktop.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace zorvo::testing {

struct ProcessResult {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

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
        display_ = start_and_read_line({"Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                        "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                                       xvfb_pid_);
        env_["DISPLAY"] = ":" + display_;
        bus_ = start_and_read_line(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"},
            dbus_pid_);
        env_["DBUS_SESSION_BUS_ADDRESS"] = bus_;
    }
    ~DesktopSession() {
        for (pid_t pid : started_) stop(pid);
        stop(dbus_pid_);
        stop(xvfb_pid_);
    }

    bool ready() const { return !display_.empty() && !bus_.empty(); }
    const std::filesystem::path& folder() const { return temp_.path(); }
    std::map<std::string, std::string>& env() { return env_; }

    // Starts a program in the session; it is stopped when the session ends.
    pid_t start(const std::vector<std::string>& argv, const std::filesystem::path& log) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = spawn(argv, fd, fd);
        if (fd >= 0) close(fd);
        if (pid > 0) started_.push_back(pid);
        return pid;
    }

    // Runs a program to its end (at most timeout) and returns its exit code and output.
    ProcessResult run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
        pid_t pid = spawn(argv, pipe_fds[1], pipe_fds[1]);
        close(pipe_fds[1]);
        ProcessResult result;
        fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        bool ended = false;
        while (!ended) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
                result.output.append(buffer, n);
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
                    result.output.append(buffer, n);
                }
            } else if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.output += "\n[timed out]";
                close(pipe_fds[0]);
                return result;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        close(pipe_fds[0]);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    // Polls until check() holds or the time is up.
    static bool wait_for(const std::function<bool()>& check,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (check()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return check();
    }

    // The exit code of a started program once it has ended, or none while it runs.
    std::optional<int> exit_code(pid_t pid, std::chrono::milliseconds timeout) {
        std::optional<int> code;
        wait_for(
            [&] {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) != pid) return false;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                std::erase(started_, pid);
                return true;
            },
            timeout);
        return code;
    }

  private:
    pid_t spawn(const std::vector<std::string>& argv, int out_fd, int err_fd) {
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env_) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A process group of its own, so stopping it takes its helpers along.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        return pid;
    }

    // Starts a server that writes one line (its display or address) to the descriptor given in
    // place of "{fd}".
    std::string start_and_read_line(std::vector<std::string> argv, pid_t& pid) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        for (auto& a : argv) {
            auto at = a.find("{fd}");
            if (at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
        }
        pid = spawn(argv, -1, open("/dev/null", O_WRONLY | O_CLOEXEC));
        close(fds[1]);
        std::string line;
        char c;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && read(fds[0], &c, 1) == 1 &&
               c != '\n') {
            line += c;
        }
        close(fds[0]);
        return line;
    }

    static void stop(pid_t pid) {
        if (pid <= 0) return;
        kill(-pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    TempDir temp_;
    std::map<std::string, std::string> env_;
    std::string display_;
    std::string bus_;
    pid_t xvfb_pid_ = -1;
    pid_t dbus_pid_ = -1;
    std::vector<pid_t> started_;
};

}  // namespace zorvo::testing
