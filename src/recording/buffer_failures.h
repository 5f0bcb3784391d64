#pragma once

#include <cstdint>
#include <mutex>

#include "core/result.h"

namespace zorvo {

struct AppHandle;

// A run's failed segments. Each is logged; the first of a spell is also shown to the user as a
// capture error, since a buffer that cannot write (a full disk) keeps retrying and would
// otherwise fail unseen. The spell ends once a segment that started after its last failure is
// listed, so a failure after a recovery is shown again. Shared by the buffer's two threads.
class BufferFailures {
  public:
    explicit BufferFailures(AppHandle& app) : app_(app) {}

    void failed(const AppError& error);
    void listed(uint64_t segment_number);

  private:
    AppHandle& app_;
    std::mutex mutex_;
    bool failing_ = false;
    // The first segment number taken after the spell's last failure.
    uint64_t recovered_from_ = 0;
};

}  // namespace zorvo
