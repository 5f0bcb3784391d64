#pragma once

// Private X and sound servers for the capture system tests: each test binary starts its own, so
// suites can run side by side, and stops them by process id.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorvo::testing {

// Xvfb on a free display number, kept alive after its last client leaves (-noreset).
class PrivateXServer {
  public:
    PrivateXServer(int width, int height)
        : process_({"Xvfb", "-displayfd", "1", "-screen", "0",
                    std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                    "tcp", "-noreset"},
                   ChildOptions::reading_output()) {
        // Xvfb tells its display number once it accepts clients; a loaded machine may take a
        // while, a server that never does fails the test instead of hanging it.
        auto number = process_.read_line(std::chrono::seconds(60));
        if (number && !number->empty()) display_ = ":" + *number;
    }
    const std::string& display() const { return display_; }
    pid_t pid() const { return process_.pid(); }
    // A shell prefix that points X clients at this server.
    std::string env() const { return "DISPLAY=" + display_ + " "; }

  private:
    ChildProcess process_;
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
        process_ = ChildProcess(full);
        wait_until([&] { return std::filesystem::exists(socket_); }, std::chrono::seconds(60));
        pactl("set-default-sink zorvo_sink");
        pactl("set-default-source zorvo_mic");
    }
    std::string server() const { return "unix:" + socket_; }
    pid_t pid() const { return process_.pid(); }
    std::string pactl(const std::string& args) const {
        return run_output("pactl -s " + server() + " " + args + " 2>&1");
    }
    bool ready() const { return std::filesystem::exists(socket_); }

  private:
    TempDir dir_;
    std::string socket_;
    ChildProcess process_;
};

}  // namespace zorvo::testing
