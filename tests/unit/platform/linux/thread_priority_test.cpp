#include "platform/linux/thread_priority.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace zorvo {
namespace {

// The limit on a real-time thread's CPU time is lowered before the request, to the request's
// value at most, and a lower limit already set stays: raising it would let a thread caught in a
// loop hold a core longer than whoever set it allowed.
TEST(ThreadPriority, TheRealtimeCpuLimitIsLoweredAndNeverRaised) {
    struct Case {
        rlim_t soft, hard;
        rlim_t want_soft, want_hard;
    };
    const Case cases[] = {
        {RLIM_INFINITY, RLIM_INFINITY, 200'000, 200'000},
        {50'000, RLIM_INFINITY, 50'000, 200'000},
        {50'000, 80'000, 50'000, 80'000},
        {300'000, 400'000, 200'000, 200'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("soft " + std::to_string(c.soft) + ", hard " + std::to_string(c.hard));
        // A child of its own for each case: a lowered hard limit cannot be raised again.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit start{c.soft, c.hard};
            if (setrlimit(RLIMIT_RTTIME, &start) != 0) _exit(2);
            // No bus: only the direct way is tried, and either outcome must leave the limit.
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zorvo-bus", 1);
            (void)raise_calling_thread_to_realtime({});
            rlimit now{};
            getrlimit(RLIMIT_RTTIME, &now);
            _exit(now.rlim_cur == c.want_soft && now.rlim_max == c.want_hard ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Waits for a child's exit status, killing it at the deadline; -1 then.
int exit_status_within(pid_t child, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// A system bus whose socket takes the connection but never answers (a hung bus daemon) keeps an
// unprivileged caller no longer than the request's time limit: without one, the bus's handshake
// would wait forever and the capture would never start.
TEST(ThreadPriority, ABusThatNeverAnswersCostsAtMostTheTimeLimit) {
    testing::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::string path = (dir / "bus").string();
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);  // connections wait in the backlog, never accepted
    std::filesystem::permissions(path, std::filesystem::perms(0777));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Unprivileged: no real-time priority of its own, so the bus is asked.
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_RTPRIO, &none) != 0) _exit(10);
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(11);
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        RealtimeRequest request;
        request.bus_time_limit = std::chrono::milliseconds(300);
        auto began = std::chrono::steady_clock::now();
        RealtimeOutcome outcome = raise_calling_thread_to_realtime(request);
        auto took = std::chrono::steady_clock::now() - began;
        if (outcome.grant != RealtimeGrant::refused) _exit(1);
        if (outcome.refusal.find("did not answer in time") == std::string::npos) _exit(2);
        // Far above the limit, so a loaded machine cannot fail it, and far below a hang.
        _exit(took < std::chrono::seconds(20) ? 0 : 3);
    }
    int status = exit_status_within(child, std::chrono::seconds(60));
    close(listener);
    EXPECT_EQ(status, 0) << "1: granted, 2: another refusal, 3: waited too long, -1: hung";
}

}  // namespace
}  // namespace zorvo
