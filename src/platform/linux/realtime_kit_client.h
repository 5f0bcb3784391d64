#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/result.h"

namespace zorvo {

// What RealtimeKit grants at most, as its properties tell.
struct RealtimeKitLimits {
    int32_t max_realtime_priority = 0;
    // RealtimeKit refuses a process whose RLIMIT_RTTIME is above this.
    int64_t rttime_usec_max = 0;
};

// A connection of its own to RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus, the
// desktop's way to lend an unprivileged process a real-time thread). Everything it does, from
// connecting to the last answer, waits at most the time limit it was opened with, so a bus or a
// daemon that does not answer costs a bounded delay. Blocks: never use it on the UI thread.
class RealtimeKitConnection {
  public:
    static Result<RealtimeKitConnection> open(std::chrono::milliseconds time_limit);
    ~RealtimeKitConnection();
    RealtimeKitConnection(RealtimeKitConnection&&) noexcept;
    RealtimeKitConnection& operator=(RealtimeKitConnection&&) noexcept;

    Result<RealtimeKitLimits> limits();
    // Asks for SCHED_RR at `priority` for `thread`, a thread of this process; RealtimeKit adds
    // SCHED_RESET_ON_FORK.
    Status make_thread_realtime(pid_t thread, uint32_t priority);

  private:
    struct Bus;
    explicit RealtimeKitConnection(std::unique_ptr<Bus> bus);
    std::unique_ptr<Bus> bus_;
};

}  // namespace zorvo
