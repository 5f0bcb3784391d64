#pragma once

#include <chrono>
#include <string>

namespace zorvo {

// How the calling thread's request for a raised priority ended.
enum class PriorityGrant {
    refused,       // neither way granted it: the thread keeps its nice value
    unchanged,     // the thread already ran at that priority or above, or is not an ordinary one
    direct,        // the process may lower its nice values itself (CAP_SYS_NICE or RLIMIT_NICE)
    realtime_kit,  // lent by RealtimeKit on the system bus
};

struct PriorityRequest {
    // The nice value asked for: far ahead of a game's threads at the default 0, with no real-time
    // policy, so no thread of the program is ever subject to a real-time CPU limit.
    int nice = -10;
    // How long RealtimeKit may take to answer, connecting included.
    std::chrono::milliseconds bus_time_limit = std::chrono::seconds(1);
    // Whether threads and processes the thread starts from then on keep the raised value; else
    // they begin ordinary (reset-on-fork).
    bool children_inherit = false;
};

struct PriorityOutcome {
    PriorityGrant grant = PriorityGrant::refused;
    // The thread's nice value afterwards.
    int nice = 0;
    // Why each way refused, for the log; empty when granted.
    std::string refusal;
};

// Lowers the calling thread's nice value to the request's (never raising it, and keeping its
// policy and slice), with reset-on-fork so threads and processes it starts are ordinary again
// unless the request lets them inherit it: first directly, then through RealtimeKit, which grants
// no lower than its MinNiceLevel. May wait for the bus up to the request's time limit: call it on
// the thread itself, never on the UI thread.
PriorityOutcome raise_calling_thread_priority(const PriorityRequest& request = {});

}  // namespace zorvo
