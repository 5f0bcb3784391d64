#include "platform/linux/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/realtime_kit_client.h"

namespace zorvo {
namespace {

// Lowers both RLIMIT_RTTIME values to at most `usec`, never raising either.
bool limit_realtime_cpu_time(int64_t usec) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const auto cap = rlim_t(std::max<int64_t>(usec, 1));
    rlimit lowered{std::min(limit.rlim_cur, cap), std::min(limit.rlim_max, cap)};
    if (lowered.rlim_cur == limit.rlim_cur && lowered.rlim_max == limit.rlim_max) return true;
    return setrlimit(RLIMIT_RTTIME, &lowered) == 0;
}

bool calling_thread_is_round_robin() {
    return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR;
}

}  // namespace

RealtimeOutcome raise_calling_thread_to_realtime(const RealtimeRequest& request) {
    RealtimeOutcome outcome;
    // The limit comes first: from the moment the policy takes effect, a runaway thread is stopped.
    if (!limit_realtime_cpu_time(request.cpu_time_limit.count())) {
        outcome.refusal = std::string("cannot limit real-time CPU time: ") + std::strerror(errno);
        return outcome;
    }
    // sched_setscheduler with 0 acts on the calling thread, not on the whole process.
    sched_param param{};
    param.sched_priority = int(request.priority);
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
        outcome.grant = RealtimeGrant::direct;
        return outcome;
    }
    outcome.refusal = std::string("not allowed directly (") + std::strerror(errno) + ")";

    auto realtime_kit = RealtimeKitConnection::open(request.bus_time_limit);
    if (!realtime_kit) {
        outcome.refusal += ", RealtimeKit: " + realtime_kit.error().text();
        return outcome;
    }
    auto limits = realtime_kit->limits();
    if (!limits) {
        outcome.refusal += ", RealtimeKit: " + limits.error().text();
        return outcome;
    }
    if (int64_t(request.priority) > limits->max_realtime_priority) {
        outcome.refusal += ", RealtimeKit grants at most priority " +
                           std::to_string(limits->max_realtime_priority);
        return outcome;
    }
    if (!limit_realtime_cpu_time(limits->rttime_usec_max)) {
        outcome.refusal += std::string(", cannot limit real-time CPU time to RealtimeKit's ") +
                           std::to_string(limits->rttime_usec_max) + " us";
        return outcome;
    }
    if (auto made = realtime_kit->make_thread_realtime(gettid(), request.priority); !made) {
        outcome.refusal += ", " + made.error().text();
        return outcome;
    }
    if (!calling_thread_is_round_robin()) {
        outcome.refusal += ", RealtimeKit answered but the thread is not real-time";
        return outcome;
    }
    outcome.refusal.clear();
    outcome.grant = RealtimeGrant::realtime_kit;
    return outcome;
}

}  // namespace zorvo
