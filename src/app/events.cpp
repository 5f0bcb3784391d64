/*
 * Builds the JSON payloads the pages receive and sends events through app.events, to every window
 * or to the capture toast alone. File notices are queued in shared state under its lock before
 * "files-notice" is emitted, so a page that opens later can still take them.
 */
#include "app/events.h"

#include <utility>

#include "app/app_handle.h"
#include "core/page_path.h"
#include "platform/windows.h"

namespace zorvo {

Json to_json(const MessagePayload& payload) {
    Json out = Json::object();
    out["id"] = payload.id;
    out["message"] = payload.message;
    return out;
}

Json to_json(const PreviewPayload& payload) {
    Json out = Json::object();
    out["path"] = page_path(payload.path);
    out["status"] = payload.status;
    // A missing url is sent as JSON null, so the "url" key is always present.
    out["url"] = payload.url ? Json(*payload.url) : Json(nullptr);
    return out;
}

std::string new_job_id(AppHandle& app) {
    // Draws on job_times, a separate clock from the capture_times used for capture file names.
    return "u" + unix_nanos_text(app.job_times.next());
}

void emit_event(AppHandle& app, std::string_view name, const Json& payload) {
    (void)app.events.emit_all(name, dump_compact(payload));
}

void emit_empty_event(AppHandle& app, std::string_view name) {
    emit_event(app, name, nullptr);
}

void tell_about_files(AppHandle& app, std::string text) {
    // The text is queued before the event is emitted, so a page reacting to "files-notice" already
    // finds it waiting.
    app.state.file_notices.with(
        [&](std::vector<std::string>& notices) { notices.push_back(std::move(text)); });
    emit_empty_event(app, "files-notice");
}

std::vector<std::string> take_file_notices(AppHandle& app) {
    // std::exchange swaps in an empty list under the lock, so each notice is handed out once even
    // when two takers race.
    return app.state.file_notices.with(
        [](std::vector<std::string>& notices) { return std::exchange(notices, {}); });
}

void emit_message_event(AppHandle& app, std::string_view name, MessagePayload payload) {
    emit_event(app, name, to_json(payload));
}

void emit_local_saved(AppHandle& app, std::string path) {
    emit_event(app, "local-saved", Json{{"path", page_path(path)}});
}

void emit_state_event(AppHandle& app, std::string_view name, std::string_view state) {
    emit_event(app, name, Json{{"state", std::string(state)}});
}

Status notify_capture_preview(AppHandle& app, const PreviewPayload& payload) {
    // Unlike emit_event, this returns the send status to the caller.
    return app.events.emit_to(kCapturePreviewWindow, "capture-preview",
                              dump_compact(to_json(payload)));
}

}  // namespace zorvo
