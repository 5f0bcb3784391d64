#include "platform/linux/posix_process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

extern char** environ;

namespace zorvo {

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// posix_spawnp searches PATH only for a name without a slash, as execvp does.
int spawn(pid_t* pid, const std::string& program, const posix_spawn_file_actions_t* actions,
          const posix_spawnattr_t* attr, char* const argv[]) {
    return ::posix_spawnp(pid, program.c_str(), actions, attr, argv, environ);
}

// Appends what a read gave, keeping only the last `limit` bytes.
void keep_tail(std::string& into, const char* data, size_t size, size_t limit) {
    into.append(data, size);
    if (into.size() > limit) into.erase(0, into.size() - limit);
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

// How often the wait for a program that has ended its output looks whether it has exited.
constexpr std::chrono::milliseconds kExitLookEvery{5};

// What a look at a file tells of its changes: its size and its last write.
struct FileMark {
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileMark& other) const {
        return size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileMark> mark_of(const std::filesystem::path& file) {
    struct stat info {};
    if (file.empty() || ::stat(file.c_str(), &info) != 0) return std::nullopt;
    return FileMark{info.st_size, info.st_mtim};
}

// Why a run is ended before its program exits, if it is.
std::optional<ProcessOutcome::End> end_now(const ProcessRequest& request,
                                           Clock::time_point deadline, bool stalled) {
    if (request.cancel != nullptr && request.cancel->load()) return ProcessOutcome::End::Cancelled;
    if (request.time_limit.count() > 0 && Clock::now() >= deadline) {
        return ProcessOutcome::End::TimedOut;
    }
    if (stalled) return ProcessOutcome::End::Stalled;
    return std::nullopt;
}

}  // namespace

Result<ProcessOutcome> PosixProcessRunner::run(const ProcessRequest& request) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return error_from_errno(errno);
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return error_from_errno(errno);
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
    ::posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
    // A descriptor duplicated onto its own number loses its close-on-exec flag in the child only.
    for (int fd : request.shared_fds) ::posix_spawn_file_actions_adddup2(&actions, fd, fd);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setpgroup(&attr, 0);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attr, &default_signals);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::string program = request.program.string();
    auto argv = make_argv(program, request.args);
    pid_t pid = 0;
    int spawn_error = 0;
    if (request.nice_increment > 0) {
        // Linux keeps the nice value per thread and a child starts with its spawning thread's:
        // a short-lived thread lowers its own priority and spawns, so the program runs lowered
        // from its first instruction while this thread keeps its priority.
        std::thread([&] {
            const int now = ::getpriority(PRIO_PROCESS, 0);
            (void)::setpriority(PRIO_PROCESS, 0, std::min(19, now + request.nice_increment));
            spawn_error = spawn(&pid, program, &actions, &attr, argv.data());
        }).join();
    } else {
        spawn_error = spawn(&pid, program, &actions, &attr, argv.data());
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (spawn_error != 0) return error_from_errno(spawn_error);
    out_write.reset();
    err_write.reset();

    ProcessOutcome outcome;
    const bool limited = request.time_limit.count() > 0;
    const bool watched = request.stall_limit.count() > 0;
    const auto deadline = Clock::now() + request.time_limit;
    auto last_output = Clock::now();
    // The progress file as it was at the last output or look: a change since counts as output.
    auto file_mark = mark_of(request.progress_file);
    // Only a poll that found nothing to read shows a stall: output waiting in a pipe while this
    // thread was not scheduled is progress all the same.
    bool quiet = false;
    bool killed = false;
    auto kill_group = [&](ProcessOutcome::End why) {
        ::kill(-pid, SIGKILL);
        killed = true;
        outcome.end = why;
    };
    char buffer[65536];
    while (out_read.fd >= 0 || err_read.fd >= 0) {
        bool stalled = watched && quiet && Clock::now() - last_output >= request.stall_limit;
        if (stalled) {
            auto mark = mark_of(request.progress_file);
            if (mark != file_mark) {
                file_mark = mark;
                last_output = Clock::now();
                stalled = false;
            }
        }
        if (auto why = end_now(request, deadline, stalled)) {
            kill_group(*why);
            // Something outside the group may still hold the pipes; stop reading.
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        for (int fd : {out_read.fd, err_read.fd}) {
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        }
        int wait_ms = -1;
        if (request.cancel != nullptr) wait_ms = 100;
        auto wait_until = [&](Clock::time_point until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            int left_ms = static_cast<int>(std::max<int64_t>(left.count(), 0)) + 1;
            wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
        };
        if (limited) wait_until(deadline);
        if (watched) wait_until(last_output + request.stall_limit);
        int ready = ::poll(fds, count, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        quiet = ready == 0;
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            bool is_out = fds[i].fd == out_read.fd;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                keep_tail(is_out ? outcome.out : outcome.err, buffer, static_cast<size_t>(got),
                          request.max_captured_bytes);
                last_output = Clock::now();
                file_mark = mark_of(request.progress_file);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                (is_out ? out_read : err_read).reset();
            }
        }
    }
    // A program ends its streams as it exits: one that is still there past the exit limit has
    // hung at its end.
    const auto exit_deadline = Clock::now() + request.exit_limit;
    const bool exit_bounded =
        request.cancel != nullptr || limited || request.exit_limit.count() > 0;
    std::optional<int> exit_status;
    while (!killed && exit_bounded) {
        int status = 0;
        pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            exit_status = status;
            break;
        }
        if (reaped < 0 && errno != EINTR) break;
        if (auto why = end_now(request, deadline, false)) {
            kill_group(*why);
        } else if (request.exit_limit.count() > 0 && Clock::now() >= exit_deadline) {
            kill_group(ProcessOutcome::End::DidNotExit);
        } else {
            std::this_thread::sleep_for(kExitLookEvery);
        }
    }
    int status = exit_status ? *exit_status : wait_for(pid);
    if (killed) {
        outcome.code = SIGKILL;
    } else if (WIFEXITED(status)) {
        outcome.end = ProcessOutcome::End::Exited;
        outcome.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.end = ProcessOutcome::End::Signalled;
        outcome.code = WTERMSIG(status);
    }
    return outcome;
}

Status PosixProcessRunner::start_detached(const std::filesystem::path& program,
                                          const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // Its own session: closing Zorvo leaves the opened program running.
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string name = program.string();
    auto argv = make_argv(name, args);
    pid_t pid = 0;
    int spawn_error = spawn(&pid, name, &actions, &attr, argv.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (spawn_error != 0) return error_from_errno(spawn_error);
    // Nobody waits for the program, but its exit status must still be collected.
    std::thread([pid] { wait_for(pid); }).detach();
    return {};
}

}  // namespace zorvo
