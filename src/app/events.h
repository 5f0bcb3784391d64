#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zorvo {

struct AppHandle;

// {"id", "message"}: "capture-error", "capture-notice" and "upload-failed".
struct MessagePayload {
    std::string id;
    std::string message;
};

// {"path", "status", "url"} for "capture-preview"; url is null unless a link is sent.
struct PreviewPayload {
    // The path's bytes; the page gets its page_path (core/page_path.h), as from emit_local_saved.
    std::string path;
    std::string status;
    std::optional<std::string> url;
};

Json to_json(const MessagePayload& payload);
Json to_json(const PreviewPayload& payload);

// "u" followed by the Unix time in nanoseconds; strictly increasing within the process.
std::string new_job_id(AppHandle& app);

// Sends the event to every window; a failure to send is ignored.
void emit_event(AppHandle& app, std::string_view name, const Json& payload);
void emit_empty_event(AppHandle& app, std::string_view name);
void emit_message_event(AppHandle& app, std::string_view name, MessagePayload payload);
void emit_local_saved(AppHandle& app, std::string path);
// {"state"} for "buffer-state" and "recording-state".
void emit_state_event(AppHandle& app, std::string_view name, std::string_view state);

// Tells the user where their files are after a capture could not be finished or was recovered at
// start-up, paths in full: the text waits for the main page, which takes it with
// take_file_notices when it opens and whenever "files-notice" is sent, so it is told once even
// when the page was not there yet.
void tell_about_files(AppHandle& app, std::string text);
// The texts not yet taken, oldest first; each is given once.
std::vector<std::string> take_file_notices(AppHandle& app);

// Sends "capture-preview" to the capture toast window only.
Status notify_capture_preview(AppHandle& app, const PreviewPayload& payload);

}  // namespace zorvo
