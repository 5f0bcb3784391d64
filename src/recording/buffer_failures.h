#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/result.h"

namespace zorvo {

struct RunContext;

// A run's failed segments. The first of a spell is logged and shown to the user as a capture
// error, since a buffer that cannot write (a full disk) keeps retrying and would otherwise fail
// unseen; the later ones are logged too, but those of a full disk only once a spell: it fails
// every segment for as long as it lasts. A failure that says its disk is full, or says nothing of
// it while the run's folder has no room, is told in the words of a full disk naming that folder,
// and those words wait for the saves pressed meanwhile. The spell ends once a segment that
// started after its last failure is listed, so a failure after a recovery is shown again. A run
// that has been stopped shows nothing: its folder is gone. Shared by the buffer's two threads.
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
    // The full disk's words this spell has logged, and the failures logged no more since.
    std::string full_disk_logged_;
    uint64_t unlogged_ = 0;
};

}  // namespace zorvo
