#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/result.h"

namespace zorvo {

// A connection of its own to RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus, the
// desktop's way to lend an unprivileged process a thread of higher priority). Everything it does,
// from connecting to the last answer, waits at most the time limit it was opened with, so a bus or
// a daemon that does not answer costs a bounded delay. Blocks: never use it on the UI thread.
class RealtimeKitConnection {
  public:
    static Result<RealtimeKitConnection> open(std::chrono::milliseconds time_limit);
    ~RealtimeKitConnection();
    RealtimeKitConnection(RealtimeKitConnection&&) noexcept;
    RealtimeKitConnection& operator=(RealtimeKitConnection&&) noexcept;

    // The lowest nice value RealtimeKit lends (its MinNiceLevel property).
    Result<int> min_nice_level();
    // Asks for nice value `nice` for `thread`, a thread of this process.
    Status make_thread_high_priority(pid_t thread, int nice);

  private:
    struct Bus;
    explicit RealtimeKitConnection(std::unique_ptr<Bus> bus);
    std::unique_ptr<Bus> bus_;
};

}  // namespace zorvo
