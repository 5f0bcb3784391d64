/*
 * Serialises clip saves through a shared line: at most one save runs and one waits, and later
 * presses fold into the waiting clip. The line's mutex guards its saving flag and waiting slot,
 * and its condition variable wakes the waiter when the running save ends and wakes joined presses
 * once the outcome is set. Each caller blocks until the save carrying its press is done and
 * returns that save's status.
 */
#include "recording/clip_saves.h"

#include <cmath>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/events.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "recording/save_clip.h"

namespace zorvo {

// The save that waits for the running one, with the footage of its presses pinned.
struct WaitingClip {
    std::chrono::steady_clock::time_point first_press;
    ClipFootage footage;
    // Set once its clip is saved or has failed, for the presses that joined it.
    std::optional<Status> outcome;
};

namespace {

using steady = std::chrono::steady_clock;

// Turns an exception from the save into an error status, so save_in_turn still clears the line's
// saving flag.
Status run_save(AppHandle& app, const ClipFootage& footage) {
    try {
        return save_clip_footage(app, footage);
    } catch (const std::exception& e) {
        return AppError::io(std::string("the clip job ended abnormally: ") + e.what());
    }
}

// Runs a save whose turn has come, then lets the next one run.
Status save_in_turn(AppHandle& app, ClipSaveLine& line, ClipFootage& footage) {
    Status saved = run_save(app, footage);
    footage.release();
    std::lock_guard lock(line.mutex);
    // Cleared under the lock and broadcast, which wakes a waiting clip blocked on !saving.
    line.saving = false;
    line.changed.notify_all();
    return saved;
}

void tell_joined(AppHandle& app, steady::duration after_first, uint64_t clip_sec) {
    std::string text =
        "A clip is being saved and the next waits: this press joins the waiting "
        "clip, pressed " +
        tenths_text(after_first) + " s before it. One clip of " + std::to_string(clip_sec) +
        " s is saved, ending at this press.";
    log_line("[buffer] " + text);
    emit_message_event(app, "capture-notice", {new_job_id(app), text});
}

AppError refused_press() {
    return AppError::message(
        "This press was not saved: a clip is being saved and the one waiting after it already "
        "holds " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLongestJoin).count()) +
        " s more than the clip length. Press again once the clip being saved is done.");
}

}  // namespace

Status save_last_clip_job(AppHandle& app, steady::time_point pressed) {
    if (Status ended = end_footage_at_press(app); !ended) return ended;
    auto footage = pin_clip_footage(app, pressed);
    if (!footage) return footage.error();

    std::shared_ptr<ClipSaveLine> shared_line = app.state.buffer.saves;
    ClipSaveLine& line = *shared_line;
    std::unique_lock lock(line.mutex);
    // The line is free, so this press saves at once, with the lock dropped for the long save.
    if (!line.saving && !line.waiting) {
        line.saving = true;
        lock.unlock();
        return save_in_turn(app, line, *footage);
    }
    // Nothing waits yet, so this press becomes the waiting clip. It publishes its footage so later
    // presses can join it, then sleeps until the running save ends.
    if (!line.waiting) {
        auto mine = std::make_shared<WaitingClip>();
        mine->first_press = pressed;
        mine->footage = std::move(*footage);
        line.waiting = mine;
        line.changed.notify_all();
        line.changed.wait(lock, [&] { return !line.saving; });
        // It leaves the waiting slot before saving, so a press during its save becomes the next
        // waiting clip rather than joining one already saving.
        line.waiting.reset();
        line.saving = true;
        lock.unlock();
        Status saved = save_in_turn(app, line, mine->footage);
        lock.lock();
        // Set under the lock and broadcast for the presses that joined this clip.
        mine->outcome = saved;
        line.changed.notify_all();
        return saved;
    }
    // A clip already waits: this press joins it, so that it ends here and holds both.
    std::shared_ptr<WaitingClip> waiting = line.waiting;
    // For example, a press 2.3 s after the waiting clip's first press gives extra_sec 3, pinning 3
    // s beyond the clip length so the joined clip reaches back to the first press.
    const steady::duration after_first = pressed - waiting->first_press;
    if (after_first > kLongestJoin) return refused_press();
    const auto extra_sec = uint64_t(std::ceil(std::chrono::duration<double>(after_first).count()));
    auto joined = pin_clip_footage(app, pressed, extra_sec);
    if (!joined) return joined.error();
    footage->release();
    waiting->footage = joined_footage(std::move(waiting->footage), std::move(*joined));
    const uint64_t joined_sec = waiting->footage.length_sec;
    lock.unlock();
    tell_joined(app, after_first, joined_sec);
    lock.lock();
    line.changed.wait(lock, [&] { return waiting->outcome.has_value(); });
    return *waiting->outcome;
}

}  // namespace zorvo
