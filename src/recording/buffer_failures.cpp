/*
 * Follows a replay-buffer run's spells of failing segments. failed logs a failure, reports the
 * first failure of a spell to the user, and sets or clears the run's full-disk state. listed ends
 * the spell once a segment that started after the last failure is listed. Both methods change the
 * spell's fields under mutex_.
 */
#include "recording/buffer_failures.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/app_handle.h"
#include "app/events.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "recording/buffer_segment.h"

namespace zorvo {

namespace {

// The words of a full disk when the failure is one: it says so, or it says nothing of it while
// the folder has no room (an encoder whose writes were lost, a start that ran out of time).
std::optional<AppError> full_disk_behind(const AppError& error,
                                         const std::filesystem::path& folder) {
    // An error that already reports no room is restated for the folder. Otherwise, a folder with
    // zero bytes available counts as full; if space() itself fails, the disk does not count as
    // full.
    if (auto full = no_room_said_in(fmt_error(error))) return error_from_write(*full, folder);
    std::error_code ec;
    auto space = std::filesystem::space(folder, ec);
    if (!ec && space.available == 0) return error_from_write(ENOSPC, folder);
    return std::nullopt;
}

}  // namespace

void BufferFailures::failed(const AppError& error) {
    // A run that is stopped or replaced only logs.
    if (!ctx_.current()) {
        log_line("[buffer] record_segment error: " + fmt_error(error));
        return;
    }
    std::optional<AppError> full = full_disk_behind(error, ctx_.options.folder);
    const AppError& said = full ? *full : error;
    {
        std::lock_guard lock(mutex_);
        // Segments numbered from the counter's current value started after this failure. If the
        // counter stands at 7, only segment 7 or later ends the spell.
        recovered_from_ = ctx_.app.state.buffer.segment_counter->load();
        // The same full-disk words again within a spell are counted rather than logged.
        if (full && failing_ && full->text() == full_disk_logged_) {
            ++unlogged_;
        } else {
            log_line("[buffer] record_segment error: " + fmt_error(said) +
                     (full ? " (" + fmt_error(error) + ")" : ""));
            full_disk_logged_ = full ? full->text() : "";
        }
        // Set or cleared on every failure, even within a spell, so it follows the latest error.
        ctx_.app.state.buffer.full_disk->with([&](auto& spell) {
            spell =
                full ? std::optional<FullDiskSpell>(FullDiskSpell{ctx_.run, *full}) : std::nullopt;
        });
        if (failing_) return;
        failing_ = true;
    }
    emit_message_event(ctx_.app, "capture-error",
                       {new_job_id(ctx_.app),
                        "The replay buffer cannot record and keeps trying: " + fmt_error(said)});
}

void BufferFailures::listed(uint64_t segment_number) {
    std::lock_guard lock(mutex_);
    // After a failure at counter 7, listing segment 6 keeps the spell, since that segment began
    // earlier.
    if (!failing_ || segment_number < recovered_from_) return;
    failing_ = false;
    if (unlogged_ > 0) {
        log_line("[buffer] recording again: " + std::to_string(unlogged_) +
                 " more segments failed on the full disk before there was room");
    }
    unlogged_ = 0;
    full_disk_logged_.clear();
    ctx_.app.state.buffer.full_disk->with([&](auto& spell) {
        // Only this run's full-disk state is cleared; one left by another run stays.
        if (spell && spell->run == ctx_.run) spell.reset();
    });
}

}  // namespace zorvo
