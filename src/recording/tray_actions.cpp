#include "recording/tray_actions.h"

#include <string>

#include "app/app_handle.h"
#include "app/events.h"
#include "capture/screenshot.h"
#include "recording/recorder.h"
#include "recording/save_clip.h"

namespace zorvo {

namespace {

void report(AppHandle& app, std::string_view event, const AppError& error) {
    emit_message_event(app, event, {new_job_id(app), fmt_error(error)});
}

}  // namespace

void run_tray_action(AppHandle& app, std::string_view action) {
    std::string id(action);
    app.runtime.spawn([&app, id] {
        if (id == "save_clip") {
            if (Status s = save_last_clip_job(app); !s) report(app, "capture-error", s.error());
        } else if (id == "record") {
            if (Status s = begin_recording(app, std::nullopt); !s) {
                report(app, "capture-error", s.error());
            }
        } else if (id == "screenshot") {
            if (auto s = take_screenshot(app, "fullscreen", std::nullopt); !s) {
                report(app, "capture-error", s.error());
            }
        } else if (id == "stop") {
            if (Status s = finish_recording(app); !s) report(app, "upload-failed", s.error());
        }
    });
}

}  // namespace zorvo
