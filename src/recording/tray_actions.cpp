#include "recording/tray_actions.h"

#include <chrono>
#include <string>

#include "app/app_handle.h"
#include "app/events.h"
#include "capture/screenshot.h"
#include "recording/clip_saves.h"
#include "recording/recorder.h"

namespace zorvo {

namespace {

void report(AppHandle& app, std::string_view event, const AppError& error) {
    emit_message_event(app, event, {new_job_id(app), fmt_error(error)});
}

}  // namespace

void run_tray_action(AppHandle& app, std::string_view action) {
    std::string id(action);
    // Saving a clip and finishing a recording wait for ffmpeg: they run as long jobs, never on
    // the workers that the other actions and the pages' commands need.
    if (id == "save_clip" || id == "stop") {
        // The clip ends at the click.
        const auto clicked = std::chrono::steady_clock::now();
        app.runtime.spawn_blocking_raw([&app, id, clicked] {
            if (id == "save_clip") {
                if (Status s = save_last_clip_job(app, clicked); !s) {
                    report(app, "capture-error", s.error());
                }
            } else if (Status s = finish_recording(app); !s) {
                report(app, "upload-failed", s.error());
            }
        });
        return;
    }
    app.runtime.spawn([&app, id] {
        if (id == "record") {
            if (Status s = begin_recording(app, std::nullopt); !s) {
                report(app, "capture-error", s.error());
            }
        } else if (id == "screenshot") {
            if (auto s = take_screenshot(app, "fullscreen", std::nullopt); !s) {
                report(app, "capture-error", s.error());
            }
        }
    });
}

}  // namespace zorvo
