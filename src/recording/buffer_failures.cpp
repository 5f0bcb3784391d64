#include "recording/buffer_failures.h"

#include "app/app_handle.h"
#include "app/events.h"
#include "core/log.h"
#include "recording/buffer_segment.h"

namespace zorvo {

void BufferFailures::failed(const AppError& error) {
    log_line("[buffer] record_segment error: " + fmt_error(error));
    if (!ctx_.current()) return;
    {
        std::lock_guard lock(mutex_);
        recovered_from_ = ctx_.app.state.buffer.segment_counter->load();
        if (failing_) return;
        failing_ = true;
    }
    emit_message_event(ctx_.app, "capture-error",
                       {new_job_id(ctx_.app),
                        "The replay buffer cannot record and keeps trying: " + fmt_error(error)});
}

void BufferFailures::listed(uint64_t segment_number) {
    std::lock_guard lock(mutex_);
    if (failing_ && segment_number >= recovered_from_) failing_ = false;
}

}  // namespace zorvo
