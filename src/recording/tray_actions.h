#pragma once

#include <string_view>

namespace zorvo {

struct AppHandle;

// Starts the tray's capture action ("save_clip", "record", "screenshot", "stop") as a task. A
// failure reaches every window as "capture-error" ("upload-failed" for the stop), with a new job
// id and the error's text; a save-clip job that ends abnormally is reported the same way.
void run_tray_action(AppHandle& app, std::string_view action);

}  // namespace zorvo
