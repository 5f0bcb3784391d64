#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/result.h"

namespace zorvo {

class AppState;
struct RecordingSession;

// What a second start is told while a start waits for its first frame.
inline constexpr char kRecordingAlreadyStarting[] =
    "A recording is already starting; it can be stopped once it shows as recording.";

// What a start is told while a stop ends the last recording's capture; once it has, the next
// recording starts beside that one's finishing.
inline constexpr char kLastRecordingStopping[] =
    "The last recording is still stopping its capture; start the next one in a moment.";

// A start's claim on the recording slot: taken under the slot's lock, then held without it while
// the capture starts, which can take seconds on a busy machine. Meanwhile a second start is
// refused and a stop waits for the start to end. The claim ends by handing the running session
// over or, however the start ends otherwise, by giving the slot up.
class StartClaim {
  public:
    // Errors: "already recording", kRecordingAlreadyStarting, kLastRecordingStopping.
    static Result<StartClaim> take(AppState& state);
    StartClaim(StartClaim&& other) noexcept;
    StartClaim(const StartClaim&) = delete;
    StartClaim& operator=(const StartClaim&) = delete;
    StartClaim& operator=(StartClaim&&) = delete;
    ~StartClaim();

    // Puts the running session in the slot and marks it active in the same step that ends the
    // start, so that a stop waiting for the start finds it.
    void hand_over(std::shared_ptr<RecordingSession> session, const std::filesystem::path& output,
                   int64_t started_unix_ms);
    void give_up();

  private:
    explicit StartClaim(AppState& state) : state_(&state) {}
    AppState* state_;
};

}  // namespace zorvo
