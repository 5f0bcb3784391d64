#include "platform/linux/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

}  // namespace
}  // namespace zorvo
