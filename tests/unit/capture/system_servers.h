#pragma once

// Private X and sound servers for the capture system tests: each test binary starts its own, so
// suites can run side by side, and stops them by process id.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace zorvo::testing {

// Runs a shell command line and returns its standard output (tests build the lines themselves).
inline std::string run_output(const std::string& command, int* exit_code = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, int stdout_fd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdout_fd < 0) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ~ChildProcess() { stop(); }
    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Xvfb on a free display number, kept alive after its last client leaves (-noreset).
class PrivateXServer {
  public:
    PrivateXServer(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // The child writes its display number to the pipe's write end, which is fd 1 here.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> argv = {"Xvfb",   "-displayfd", "1",   "-screen", "0",
                                         geometry, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        pid_ = pid;
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }
    // A shell prefix that points X clients at this server.
    std::string env() const { return "DISPLAY=" + display_ + " "; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A PulseAudio daemon with its own runtime folder and socket, a null sink as the default output
// and a 440 Hz sine source as the default input.
class PrivateSoundServer {
  public:
    PrivateSoundServer() {
        socket_ = (dir_ / "native").string();
        std::vector<std::string> argv = {
            "pulseaudio",
            "-n",
            "--realtime=no",
            "--high-priority=no",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--disable-shm=yes",
            "--use-pid-file=no",
            "--system=no",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
            "--load=module-null-sink sink_name=zorvo_sink rate=48000",
            "--load=module-sine-source source_name=zorvo_mic frequency=440 rate=48000"};
        std::string home = "HOME=" + dir_.path().string();
        std::string runtime = "XDG_RUNTIME_DIR=" + dir_.path().string();
        std::vector<std::string> full = {"env", home, runtime,
                                         "XDG_CONFIG_HOME=" + dir_.path().string()};
        full.insert(full.end(), argv.begin(), argv.end());
        process_ = std::make_unique<ChildProcess>(full);
        for (int i = 0; i < 250 && !std::filesystem::exists(socket_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pactl("set-default-sink zorvo_sink");
        pactl("set-default-source zorvo_mic");
    }
    std::string server() const { return "unix:" + socket_; }
    std::string pactl(const std::string& args) const {
        return run_output("pactl -s " + server() + " " + args + " 2>&1");
    }
    bool ready() const { return std::filesystem::exists(socket_); }

  private:
    TempDir dir_;
    std::string socket_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace zorvo::testing
