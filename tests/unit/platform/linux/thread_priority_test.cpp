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

#include "platform/linux/sched_attr.h"
#include "platform/linux/thread_slice.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

// The thread's nice value is lowered to the request's and never raised: a thread started at a
// lower value (a user's own `nice -n -15 zorvo`) keeps it. The slice the thread had stays.
TEST(ThreadPriority, TheNiceValueIsLoweredToTheRequestsAndNeverRaised) {
    bool allowed = false;
    std::thread([&] { allowed = setpriority(PRIO_PROCESS, id_t(gettid()), -1) == 0; }).join();
    if (!allowed) GTEST_SKIP() << "this process may not lower a nice value";
    struct Case {
        int start;
        PriorityGrant grant;
        int nice;
    };
    const Case cases[] = {
        {0, PriorityGrant::direct, -10},
        {5, PriorityGrant::direct, -10},
        {-10, PriorityGrant::unchanged, -10},
        {-15, PriorityGrant::unchanged, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("started at nice " + std::to_string(c.start));
        PriorityOutcome outcome;
        int nice_after = 99;
        bool slice_kept = false;
        std::thread([&] {
            setpriority(PRIO_PROCESS, id_t(gettid()), c.start);
            const bool sliced = shorten_calling_thread_slice(std::chrono::milliseconds(1));
            outcome = raise_calling_thread_priority({});
            nice_after = getpriority(PRIO_PROCESS, id_t(gettid()));
            SchedAttr attr;
            slice_kept =
                !sliced || (get_calling_thread_sched_attr(attr) && attr.sched_runtime == 1'000'000);
        }).join();
        EXPECT_EQ(outcome.grant, c.grant);
        EXPECT_EQ(outcome.nice, c.nice);
        EXPECT_EQ(nice_after, c.nice);
        EXPECT_TRUE(slice_kept);
    }
}

// Threads the raised thread starts begin ordinary, unless the request lets them inherit its
// value (the replay buffer's threads, whose captures, encoders and muxes must keep up too).
TEST(ThreadPriority, ThreadsStartedAfterwardsInheritTheRaisedValueOnlyWhenAsked) {
    bool allowed = false;
    std::thread([&] { allowed = setpriority(PRIO_PROCESS, id_t(gettid()), -1) == 0; }).join();
    if (!allowed) GTEST_SKIP() << "this process may not lower a nice value";
    for (bool inherit : {false, true}) {
        SCOPED_TRACE(inherit ? "inheriting" : "not inheriting");
        PriorityOutcome outcome;
        int child_nice = 99;
        std::thread([&] {
            PriorityRequest request;
            request.children_inherit = inherit;
            outcome = raise_calling_thread_priority(request);
            std::thread([&] { child_nice = getpriority(PRIO_PROCESS, id_t(gettid())); }).join();
        }).join();
        EXPECT_EQ(outcome.grant, PriorityGrant::direct);
        EXPECT_EQ(child_nice, inherit ? -10 : 0);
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
        // Unprivileged: no lower nice value of its own, so the bus is asked.
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_NICE, &none) != 0) _exit(10);
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(11);
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        PriorityRequest request;
        request.bus_time_limit = std::chrono::milliseconds(300);
        auto began = std::chrono::steady_clock::now();
        PriorityOutcome outcome = raise_calling_thread_priority(request);
        auto took = std::chrono::steady_clock::now() - began;
        if (outcome.grant != PriorityGrant::refused) _exit(1);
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
