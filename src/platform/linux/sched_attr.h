#pragma once

// The kernel's sched_getattr/sched_setattr, which glibc does not wrap: the only calls that set a
// fair thread's slice, nice value and reset-on-fork flag together.

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace zorvo {

// The kernel's struct sched_attr.
struct SchedAttr {
    uint32_t size = sizeof(SchedAttr);
    uint32_t sched_policy = 0;
    uint64_t sched_flags = 0;
    int32_t sched_nice = 0;
    uint32_t sched_priority = 0;
    uint64_t sched_runtime = 0;
    uint64_t sched_deadline = 0;
    uint64_t sched_period = 0;
    uint32_t sched_util_min = 0;
    uint32_t sched_util_max = 0;
};

// SCHED_FLAG_RESET_ON_FORK: threads and processes started from the thread begin ordinary.
constexpr uint64_t kSchedFlagResetOnFork = 0x01;

inline bool get_calling_thread_sched_attr(SchedAttr& attr) {
    return syscall(SYS_sched_getattr, gettid(), &attr, sizeof attr, 0) == 0;
}

inline bool set_calling_thread_sched_attr(SchedAttr attr) {
    attr.size = sizeof attr;
    return syscall(SYS_sched_setattr, gettid(), &attr, 0) == 0;
}

// Whether the policy is one of the fair scheduler's, which have a nice value and a slice.
inline bool is_fair_policy(uint32_t policy) {
    return policy == SCHED_OTHER || policy == SCHED_BATCH;
}

}  // namespace zorvo
