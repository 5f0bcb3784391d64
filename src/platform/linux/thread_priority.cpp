/*
 * Lowers the calling thread's nice value in up to two tries: a direct sched_setattr, then, when
 * the kernel refuses, RealtimeKit over the system bus, clamped to its MinNiceLevel.
 * outcome.refusal collects each reason in order and is cleared only when RealtimeKit succeeds.
 * outcome.nice holds the value the thread is known to run at when the function returns.
 */
#include "platform/linux/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/realtime_kit_client.h"
#include "platform/linux/sched_attr.h"

namespace zorvo {

PriorityOutcome raise_calling_thread_priority(const PriorityRequest& request) {
    PriorityOutcome outcome;
    SchedAttr attr;
    if (!get_calling_thread_sched_attr(attr)) {
        outcome.refusal =
            std::string("cannot read the thread's scheduling: ") + std::strerror(errno);
        return outcome;
    }
    // Recorded before any change, so every refusal path reports the thread's current value.
    outcome.nice = attr.sched_nice;
    // A real-time thread, or one already at the nice value or lower, is left as it is.
    if (!is_fair_policy(attr.sched_policy) || attr.sched_nice <= request.nice) {
        outcome.grant = PriorityGrant::unchanged;
        return outcome;
    }
    const uint64_t flags = request.children_inherit ? 0 : kSchedFlagResetOnFork;
    // One call sets the nice value and reset-on-fork and keeps the slice read above.
    SchedAttr raised = attr;
    raised.sched_nice = request.nice;
    raised.sched_flags = flags;
    if (set_calling_thread_sched_attr(raised)) {
        outcome.grant = PriorityGrant::direct;
        outcome.nice = request.nice;
        return outcome;
    }
    // errno is read now, before the bus calls below can overwrite it.
    outcome.refusal = std::string("not allowed directly (") + std::strerror(errno) + ")";

    auto realtime_kit = RealtimeKitConnection::open(request.bus_time_limit);
    if (!realtime_kit) {
        outcome.refusal += ", RealtimeKit: " + realtime_kit.error().text();
        return outcome;
    }
    auto lowest = realtime_kit->min_nice_level();
    if (!lowest) {
        outcome.refusal += ", RealtimeKit: " + lowest.error().text();
        return outcome;
    }
    // With a request of -10 and MinNiceLevel -15, -10 is asked for. With MinNiceLevel -5, -5 is
    // asked for, which still helps a thread at 0. A thread already at -5 or lower is refused at
    // the next check.
    const int nice = std::max(request.nice, *lowest);
    if (nice >= attr.sched_nice) {
        outcome.refusal += ", RealtimeKit lends no nice value below " + std::to_string(*lowest);
        return outcome;
    }
    if (auto made = realtime_kit->make_thread_high_priority(gettid(), nice); !made) {
        outcome.refusal += ", " + made.error().text();
        return outcome;
    }
    // Read back, because a RealtimeKit answer alone does not show that the nice value really
    // changed.
    SchedAttr lent;
    if (!get_calling_thread_sched_attr(lent) || lent.sched_nice != nice) {
        outcome.refusal += ", RealtimeKit answered but the thread's nice value is unchanged";
        return outcome;
    }
    // Keeping the lent value needs no privilege; the flag only makes children ordinary.
    if (flags != 0) {
        lent.sched_flags = flags;
        (void)set_calling_thread_sched_attr(lent);
    }
    // Drops the direct attempt's reason, so a granted outcome has an empty refusal.
    outcome.refusal.clear();
    outcome.grant = PriorityGrant::realtime_kit;
    outcome.nice = nice;
    return outcome;
}

}  // namespace zorvo
