#include "platform/linux/thread_slice.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace zorvo {
namespace {

int own_nice() {
    return getpriority(PRIO_PROCESS, gettid());
}

// The calling thread's scheduler slice in nanoseconds, as the kernel shows it in
// /proc/self/task/<tid>/sched; nothing where the kernel does not show one.
std::optional<long long> own_slice_ns() {
    std::ifstream file("/proc/self/task/" + std::to_string(gettid()) + "/sched");
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with("se.slice")) continue;
        auto colon = line.find(':');
        if (colon != std::string::npos) return std::stoll(line.substr(colon + 1));
    }
    return std::nullopt;
}

// The shorter slice reaches the kernel and leaves the thread's nice value alone: an unprivileged
// thread that was run at a lower priority could not take the higher one back.
TEST(ThreadSlice, AShorterSliceReachesTheKernelAndKeepsTheThreadsNiceValue) {
    if (own_nice() >= 19) GTEST_SKIP() << "already at the lowest priority";
    std::optional<long long> slice;
    int nice_before = 0, nice_after = 0;
    bool shortened = false;
    std::thread thread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(gettid()), own_nice() + 1), 0);
        nice_before = own_nice();
        shortened = shorten_calling_thread_slice(std::chrono::microseconds(700));
        nice_after = own_nice();
        slice = own_slice_ns();
    });
    thread.join();
    if (!shortened) GTEST_SKIP() << "the kernel offers no custom slice";
    EXPECT_EQ(nice_after, nice_before);
    if (slice) {
        EXPECT_EQ(*slice, 700'000);
    }
}

}  // namespace
}  // namespace zorvo
