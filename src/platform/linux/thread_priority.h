#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvo {

// How the calling thread's real-time request ended.
enum class RealtimeGrant {
    refused,       // neither way granted it: the thread keeps its policy and nice value
    direct,        // the process may set it itself (RLIMIT_RTPRIO or CAP_SYS_NICE)
    realtime_kit,  // lent by RealtimeKit on the system bus
};

struct RealtimeRequest {
    // SCHED_RR's priority: 1 is above every ordinary thread and below sound servers.
    uint32_t priority = 1;
    // The most CPU time a real-time thread of this process may take without blocking before the
    // kernel stops the process (RLIMIT_RTTIME), so a thread caught in a loop cannot hold a core.
    std::chrono::microseconds cpu_time_limit = std::chrono::milliseconds(200);
    // How long RealtimeKit may take to answer, connecting included.
    std::chrono::milliseconds bus_time_limit = std::chrono::seconds(1);
};

struct RealtimeOutcome {
    RealtimeGrant grant = RealtimeGrant::refused;
    // Why each way refused, for the log; empty when granted.
    std::string refusal;
};

// Asks for SCHED_RR (with SCHED_RESET_ON_FORK, so threads it starts are ordinary again) for the
// calling thread: first directly, then through RealtimeKit. Before that, the process's
// RLIMIT_RTTIME is lowered to the request's limit (and to RealtimeKit's maximum, which it
// insists on); a lower limit already set is kept. May wait for the bus up to the request's time
// limit: call it on the thread itself, never on the UI thread.
RealtimeOutcome raise_calling_thread_to_realtime(const RealtimeRequest& request = {});

}  // namespace zorvo
