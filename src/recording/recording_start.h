#pragma once

#include "core/result.h"

namespace zorvo {

struct AppHandle;
struct RecordingSession;
struct Settings;

// Starts the recording's sound, when the settings ask for it, and then its capture, into the
// session: the sound first, so that it covers the first frame. Both are started from a thread
// raised as the replay buffer's is, so that every thread they start (the grab, the encoder's, the
// sound's) runs raised too and a buffer beside the recording cannot starve it. The capture drops
// the frames its encoder has no room for and says so when it ends before its stop. A capture that
// fails to start is tried again, up to three times; one whose first frame is late is waited for,
// never started anew, all within the capture services' limit. On failure nothing runs and the raw
// file and the sound's folder are gone; the error is the last attempt's.
Status start_recording_capture(AppHandle& app, RecordingSession& session, const Settings& settings);

}  // namespace zorvo
