/*
 * Implements the recording slot's start claim. take tests and marks the slot in one locked step.
 * The claim then holds only a pointer to AppState. hand_over and give_up both exchange that
 * pointer for null, so only the first of them acts. The destructor calls give_up, so a start that
 * returns early or throws still clears the starting flag. A moved-from claim holds null and does
 * nothing.
 */
#include "recording/start_claim.h"

#include <optional>
#include <utility>

#include "app/app_state.h"

namespace zorvo {

Result<StartClaim> StartClaim::take(AppState& state) {
    std::optional<AppError> refused =
        state.recording.with([&](RecordingSlot& slot) -> std::optional<AppError> {
            // A stop takes the recording's output before it ends the capture.
            if (slot.active && !slot.output_path) return AppError::message(kLastRecordingStopping);
            // Checked after the stopping case, because an active slot without an output path is
            // one whose stop is still ending its capture.
            if (slot.active) return AppError::message("already recording");
            if (slot.starting) return AppError::message(kRecordingAlreadyStarting);
            // The flag is set inside the same lock as the checks, so a second start cannot pass
            // between them.
            state.set_recording_starting(slot, true);
            return std::nullopt;
        });
    if (refused) return *refused;
    return StartClaim(state);
}

StartClaim::StartClaim(StartClaim&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

StartClaim::~StartClaim() {
    give_up();
}

void StartClaim::hand_over(std::shared_ptr<RecordingSession> session,
                           const std::filesystem::path& output, int64_t started_unix_ms) {
    AppState* state = std::exchange(state_, nullptr);
    if (state == nullptr) return;
    state->recording.with([&](RecordingSlot& slot) {
        slot.session = std::move(session);
        slot.output_path = output;
        state->recording_started_unix_ms.store(started_unix_ms);
        // Active is set before starting is cleared, all under one lock, so the slot never looks
        // idle in between.
        state->set_recording_active(slot, true);
        state->set_recording_starting(slot, false);
    });
}

void StartClaim::give_up() {
    AppState* state = std::exchange(state_, nullptr);
    if (state == nullptr) return;
    state->recording.with([&](RecordingSlot& slot) { state->set_recording_starting(slot, false); });
}

}  // namespace zorvo
