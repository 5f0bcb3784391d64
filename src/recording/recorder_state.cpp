#include "recording/recorder_state.h"

#include <mutex>
#include <utility>

#include "app/app_handle.h"
#include "app/events.h"
#include "app/tray_menu.h"
#include "discord/discord_rpc.h"
#include "discord/presence_updates.h"

namespace zorvo {

std::string_view recorder_state(const AppState& state) {
    if (state.recording_active()) return "recording";
    if (state.recordings_finishing.load() > 0) return "finishing";
    return "idle";
}

void report_recorder_state(AppHandle& app) {
    {
        std::lock_guard lock(app.state.recording_state_report);
        emit_state_event(app, "recording-state", recorder_state(app.state));
    }
    // Both wait for the main thread, so they run without the report's lock.
    refresh_tray(app);
    refresh_hud(app);
}

void release_recording_slot(AppHandle& app) {
    // Before the slot is free, so that a recording started at once keeps presence to itself.
    update_presence(app.discord, app);
    app.state.recording.with(
        [&](RecordingSlot& slot) { app.state.set_recording_active(slot, false); });
    report_recorder_state(app);
}

FinishingRecording::FinishingRecording(AppHandle& app) : app_(&app) {
    // Counted before the slot is freed, so that no report in between finds the recorder idle.
    app.state.recordings_finishing.fetch_add(1);
    release_recording_slot(app);
}

FinishingRecording::~FinishingRecording() {
    end();
}

void FinishingRecording::end() {
    AppHandle* app = std::exchange(app_, nullptr);
    if (app == nullptr) return;
    app->state.recordings_finishing.fetch_sub(1);
    report_recorder_state(*app);
}

}  // namespace zorvo
