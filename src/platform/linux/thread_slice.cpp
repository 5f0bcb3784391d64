#include "platform/linux/thread_slice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace zorvo {
namespace {

// The kernel's struct sched_attr, which glibc does not declare.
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

}  // namespace

bool shorten_calling_thread_slice(std::chrono::nanoseconds slice) {
    const pid_t self = gettid();
    SchedAttr attr;
    if (syscall(SYS_sched_getattr, self, &attr, sizeof attr, 0) != 0) return false;
    // Only the fair classes take a slice; a real-time thread is left as it is.
    if (attr.sched_policy != SCHED_OTHER && attr.sched_policy != SCHED_BATCH) return false;
    attr.size = sizeof attr;
    attr.sched_flags = 0;
    attr.sched_runtime = uint64_t(slice.count());
    return syscall(SYS_sched_setattr, self, &attr, 0) == 0;
}

}  // namespace zorvo
