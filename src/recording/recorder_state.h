#pragma once

#include <string_view>

namespace zorvo {

struct AppHandle;
class AppState;

// The recorder's state as "recording-state" tells it: "recording" while a recording runs, else
// "finishing" while a stopped one is still being finished, else "idle".
std::string_view recorder_state(const AppState& state);

// Sends the recorder's state to the pages, then brings the tray and the HUD up to date.
void report_recorder_state(AppHandle& app);

// Frees the recording slot of a recording that no longer records, tells the state and lets
// presence show the running game again.
void release_recording_slot(AppHandle& app);

// A stopped recording whose capture and sound have ended, counted as finishing from its making
// (which frees the slot for the next recording) until it ends, however the finishing ends.
class FinishingRecording {
  public:
    explicit FinishingRecording(AppHandle& app);
    FinishingRecording(const FinishingRecording&) = delete;
    FinishingRecording& operator=(const FinishingRecording&) = delete;
    ~FinishingRecording();

    // The finishing has ended: the state is told again.
    void end();

  private:
    AppHandle* app_;
};

}  // namespace zorvo
