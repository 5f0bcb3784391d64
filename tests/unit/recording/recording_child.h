#pragma once

// A real recording begun in a forked child, for the tests of what a killed recorder leaves: the
// child tells the parent, a line at a time over a pipe, what it writes where.

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/settings_file.h"
#include "recording/recorder.h"
#include "recording/recording_session.h"
#include "support/real_capture_app.h"

namespace zorvo::testing {

// Pictures a second of these recordings.
inline constexpr uint32_t kRecordingFps = 30;

// Recordings with the system's sound and the microphone's, at kRecordingFps, without Discord.
inline Settings both_sounds_settings() {
    Settings settings;
    settings.record_system_audio = true;
    settings.record_microphone = true;
    settings.discord_rpc_enabled = false;
    settings.fps = kRecordingFps;
    return settings;
}

// Writes one line to the other end of a pipe.
inline void write_line(int fd, const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

struct ChildRecording {
    AppHandle& handle;
    std::shared_ptr<RecordingSession> session;
};

// Runs in the forked child: begins a recording with both_sounds_settings() on the servers and
// tells the parent "folder <the app's folder, to remove afterwards>" and "raw <its raw picture>";
// where it cannot begin, "error <why>", and the child exits. The app is never freed: the child
// ends by a kill or an exit.
inline ChildRecording begin_recording_in_child(const std::string& display,
                                               const std::string& sound_server, int report_fd) {
    auto* real = new RealCaptureApp(display, sound_server);
    write_line(report_fd, "folder " + real->app.temp.path().string());
    if (auto saved = save_settings(real->handle, both_sounds_settings()); !saved) {
        write_line(report_fd, "error " + fmt_error(saved.error()));
        ::_exit(1);
    }
    if (auto begun = begin_recording(real->handle, std::nullopt); !begun) {
        write_line(report_fd, "error " + fmt_error(begun.error()));
        ::_exit(1);
    }
    auto session = real->app.state.recording.with([](RecordingSlot& slot) { return slot.session; });
    write_line(report_fd, "raw " + session->raw_path.string());
    return {real->handle, session};
}

}  // namespace zorvo::testing
