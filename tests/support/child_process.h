#pragma once

// Programs a test starts: servers it keeps running beside it (Xvfb, a sound server, a simulator,
// the program itself), programs it runs to their end, and waiting for what they do with a
// deadline instead of a fixed sleep, so a loaded machine makes a test slower but never wrong.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Xlib defines Status as a macro; a test that includes it first still gets the runner's type.
#pragma push_macro("Status")
#undef Status
#include "platform/linux/posix_process_runner.h"
#pragma pop_macro("Status")

extern char** environ;

namespace zorvo::testing {

// Polls until check() holds or `deadline` has passed; says whether it held. The check runs once
// more at the end, so a condition met during the last pause still counts.
inline bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds deadline,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(pause);
    }
    return check();
}

// The exit code of a program that exited, 128 + the signal of one that was killed (as shells
// report it).
inline int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The environment of a program: this process's own unless a test gives it another.
using Environment = std::map<std::string, std::string>;

struct ChildOptions {
    // Replaces the inherited environment when set.
    std::optional<Environment> env;
    // When set, both output streams are written to this file; else they go to /dev/null.
    std::filesystem::path log;
    // Standard output is kept for read_line() instead (servers tell their address there).
    bool read_output = false;

    static ChildOptions reading_output() {
        ChildOptions options;
        options.read_output = true;
        return options;
    }
    static ChildOptions logging_to(std::filesystem::path file) {
        ChildOptions options;
        options.log = std::move(file);
        return options;
    }
};

// A program running beside the test in a process group of its own; stopping it (at the latest
// with the object) stops whatever it started too.
class ChildProcess {
  public:
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
        int out[2] = {-1, -1};
        if (options.read_output && ::pipe2(out, O_CLOEXEC) != 0) return;
        int log = -1;
        if (!options.log.empty()) {
            log = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out[1] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        } else if (log >= 0) {
            posix_spawn_file_actions_adddup2(&actions, log, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (log >= 0) {
            posix_spawn_file_actions_adddup2(&actions, log, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> env_text;
        if (options.env) {
            for (const auto& [name, value] : *options.env) env_text.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& arg : args) argp.push_back(arg.data());
        argp.push_back(nullptr);
        // A program found on PATH is looked up on this process's PATH, as a shell would.
        if (args.empty() || ::posix_spawnp(&pid_, argp[0], &actions, &attr, argp.data(),
                                           options.env ? envp.data() : environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (log >= 0) ::close(log);
        if (out[1] >= 0) ::close(out[1]);
        // The read end stays open while the program runs, so a late write never meets a closed
        // pipe.
        output_ = out[0];
    }
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          output_(std::exchange(other.output_, -1)),
          pending_(std::move(other.pending_)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            output_ = std::exchange(other.output_, -1);
            pending_ = std::move(other.pending_);
        }
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of the program's output (without its end), or none when the output ended
    // or no whole line came within `deadline`.
    std::optional<std::string> read_line(std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (output_ < 0 || left.count() <= 0 || !read_some(int(left.count()))) {
                return std::nullopt;
            }
        }
    }

    // What the program wrote since the last read, without waiting.
    std::string read_available() {
        while (output_ >= 0 && read_some(0)) {
        }
        return std::exchange(pending_, {});
    }

    // The exit code once the program has ended within `deadline`, or none while it runs; its
    // resource use goes to `usage` when asked for.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline, rusage* usage = nullptr) {
        if (pid_ <= 0) return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + deadline;
        // A descriptor of the process wakes the wait the moment it ends (benchmarks time it).
        int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        for (;;) {
            int status = 0;
            if (::wait4(pid_, &status, WNOHANG, usage) == pid_) {
                pid_ = -1;
                if (ended >= 0) ::close(ended);
                return exit_code_of(status);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (ended >= 0) {
                pollfd ready{ended, POLLIN, 0};
                ::poll(&ready, 1, int(std::min<int64_t>(left.count(), 1000)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (ended >= 0) ::close(ended);
        return std::nullopt;
    }

    // Asks the program's group to end, and kills it when it has not within two seconds.
    void stop() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            if (!wait_exit(std::chrono::seconds(2))) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }

  private:
    // Appends what one read gives within `wait_ms`; false once nothing came or the output ended.
    bool read_some(int wait_ms) {
        pollfd ready{output_, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) return false;
        char buffer[4096];
        ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(output_);
            output_ = -1;
            return false;
        }
        pending_.append(buffer, size_t(got));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

struct ProcessResult {
    // As exit_code_of gives it; -1 when the program could not start or ran out of time.
    int exit_code = -1;
    // Standard output, then standard error.
    std::string output;
};

// Runs a program to its end, at most `time_limit`, through the program's own process runner.
inline ProcessResult run_program(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds time_limit = std::chrono::seconds(120),
                                 const std::optional<Environment>& env = std::nullopt) {
    ProcessRequest request;
    request.time_limit = time_limit;
    request.max_captured_bytes = size_t(1) << 30;
    if (env) {
        request.program = "env";
        request.args = {"-i"};
        for (const auto& [name, value] : *env) request.args.push_back(name + "=" + value);
        request.args.insert(request.args.end(), argv.begin(), argv.end());
    } else if (!argv.empty()) {
        request.program = argv.front();
        request.args.assign(argv.begin() + 1, argv.end());
    }
    ProcessResult result;
    auto outcome = PosixProcessRunner().run(request);
    if (!outcome) {
        result.output = fmt_error(outcome.error());
        return result;
    }
    result.output = outcome->out + outcome->err;
    switch (outcome->end) {
        case ProcessOutcome::End::Exited:
            result.exit_code = outcome->code;
            break;
        case ProcessOutcome::End::Signalled:
            result.exit_code = 128 + outcome->code;
            break;
        case ProcessOutcome::End::TimedOut:
        case ProcessOutcome::End::Stalled:
        case ProcessOutcome::End::Cancelled:
        case ProcessOutcome::End::DidNotExit:
            result.output += "\n[timed out]";
            break;
    }
    return result;
}

// Runs a shell command line (tests build the lines themselves) and returns its standard output.
inline std::string run_output(const std::string& command, int* exit_code = nullptr) {
    ProcessRequest request{"/bin/sh", {"-c", command}, std::chrono::minutes(10)};
    // Whole decoded sound tracks come back this way.
    request.max_captured_bytes = size_t(1) << 30;
    auto outcome = PosixProcessRunner().run(request);
    if (exit_code != nullptr) {
        *exit_code = outcome && outcome->end == ProcessOutcome::End::Exited ? outcome->code : -1;
    }
    return outcome ? outcome->out : std::string();
}

// The text as one word of a shell command line, whatever it holds.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace zorvo::testing
