#pragma once

#include <cstdint>
#include <mutex>

#include "core/result.h"

namespace zorvo {

struct RunContext;

// A run's failed segments. Each is logged; the first of a spell is also shown to the user as a
// capture error, since a buffer that cannot write (a full disk) keeps retrying and would
// otherwise fail unseen. The spell ends once a segment that started after its last failure is
// listed, so a failure after a recovery is shown again. A run that has been stopped shows
// nothing: its folder is gone. Shared by the buffer's two threads.
class BufferFailures {
  public:
    explicit BufferFailures(const RunContext& ctx) : ctx_(ctx) {}

    void failed(const AppError& error);
    void listed(uint64_t segment_number);

  private:
    const RunContext& ctx_;
    std::mutex mutex_;
    bool failing_ = false;
    // The first segment number taken after the spell's last failure.
    uint64_t recovered_from_ = 0;
};

}  // namespace zorvo
