#include "app/upload_toast.h"

#include "app/app_handle.h"
#include "app/capture_routing.h"
#include "app/events.h"
#include "platform/windows.h"

namespace zorvo {

namespace {

constexpr const char* kUploading = "uploading";

}  // namespace

// Each function sends to the toast while it holds the record, so a sign-in that brings a job's
// toast back cannot send its "uploading" after that job's end.

void show_upload_toast(AppHandle& app, const std::string& job_id, const std::string& path) {
    app.state.toast_upload.with([&](std::optional<ToastUpload>& shown) {
        shown = ToastUpload{job_id, path};
        show_capture_preview(app, path, kUploading, std::nullopt);
    });
}

void end_upload_toast(AppHandle& app, const std::string& job_id, const std::string& path,
                      const std::string& status, std::optional<std::string> url) {
    app.state.toast_upload.with([&](std::optional<ToastUpload>& shown) {
        if (shown && shown->job_id == job_id) shown.reset();
        (void)notify_capture_preview(app, PreviewPayload{path, status, std::move(url)});
    });
}

void upload_toast_signed_out(AppHandle& app) {
    app.state.toast_upload.with([&](std::optional<ToastUpload>& shown) {
        if (shown) (void)app.events.emit_to(kCapturePreviewWindow, "signed-out", "null");
    });
}

void upload_toast_signed_in(AppHandle& app) {
    app.state.toast_upload.with([&](std::optional<ToastUpload>& shown) {
        if (shown) show_capture_preview(app, shown->path, kUploading, std::nullopt);
    });
}

}  // namespace zorvo
