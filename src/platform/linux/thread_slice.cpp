#include "platform/linux/thread_slice.h"

#include <cstdint>

#include "platform/linux/sched_attr.h"

namespace zorvo {

bool shorten_calling_thread_slice(std::chrono::nanoseconds slice) {
    SchedAttr attr;
    if (!get_calling_thread_sched_attr(attr)) return false;
    // Only the fair classes take a slice; a real-time thread is left as it is.
    if (!is_fair_policy(attr.sched_policy)) return false;
    attr.sched_flags = 0;
    attr.sched_runtime = uint64_t(slice.count());
    return set_calling_thread_sched_attr(attr);
}

}  // namespace zorvo
