/*
 * Decides where a finished capture goes and tells the pages about it. after_capture loads the
 * settings once and takes the first route that applies: a capture stored on disk gets the toast
 * and "local-saved"; with review on, a path whose extension review_kind knows gets "review-clip";
 * anything else is uploaded as a new job. review_kind looks only at the extension after the last
 * slash and point.
 */
#include "app/capture_routing.h"

#include "app/app_handle.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/upload_service.h"
#include "app/window_placement.h"
#include "core/page_path.h"
#include "core/utf8.h"

namespace zorvo {

namespace {

// Lowercases an extension. Of the non-ASCII characters whose lowercase form is ASCII only the
// Kelvin sign (to "k") can spell one of the extensions we know, so it is the one mapped.
std::string lowercase_extension(std::string_view ext) {
    std::string out;
    for (size_t i = 0; i < ext.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ext[i]);
        // The check i + 2 < size keeps the three-byte lookahead inside the view; a sequence cut
        // short at the end is copied byte by byte instead.
        if (c == 0xE2 && i + 2 < ext.size() && static_cast<unsigned char>(ext[i + 1]) == 0x84 &&
            static_cast<unsigned char>(ext[i + 2]) == 0xAA) {
            out.push_back('k');
            // Skips the two trailing bytes here; the loop's ++i steps past the last one.
            i += 2;
        } else if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

ReviewKind review_kind(std::string_view path) {
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // With dot == 0, a name such as ".mp4" has nothing before the point and counts as having no
    // extension. For "a/b/clip.MP4" the extension is "MP4", lowercased to "mp4", which gives
    // Video.
    if (dot == std::string_view::npos || dot == 0) return ReviewKind::None;
    std::string_view ext = name.substr(dot + 1);
    // Malformed UTF-8 is refused before lowercasing, so the byte matching in lowercase_extension
    // only sees well-formed text.
    if (!is_valid_utf8(ext)) return ReviewKind::None;
    std::string lower = lowercase_extension(ext);
    for (const char* video : {"mp4", "mov", "mkv", "webm"}) {
        if (lower == video) return ReviewKind::Video;
    }
    for (const char* image : {"png", "jpg", "jpeg", "gif", "webp"}) {
        if (lower == image) return ReviewKind::Image;
    }
    return ReviewKind::None;
}

void show_capture_preview(AppHandle& app, std::string path, std::string status,
                          std::optional<std::string> url) {
    AppWindow* toast = app.windows.find(kCapturePreviewWindow);
    if (toast == nullptr) return;
    // The toast is moved only when both its monitor and its size are known; otherwise set_position
    // is not called.
    if (auto monitor = toast->current_monitor()) {
        if (auto size = toast->outer_size()) {
            WindowPosition position = toast_position(*monitor, *size);
            toast->set_position(position.x, position.y);
        }
    }
    toast->show();
    (void)notify_capture_preview(
        app, PreviewPayload{std::move(path), std::move(status), std::move(url)});
}

void after_capture(AppHandle& app, const std::string& path) {
    Settings settings = load_settings(app);
    // Disk storage is checked first, so a saved capture is never offered for review or uploaded.
    if (stores_on_disk(settings)) {
        show_capture_preview(app, path, "saved", std::nullopt);
        emit_local_saved(app, path);
        return;
    }
    // An unknown extension skips review even when review is on and falls through to the upload.
    if (settings.review_before_upload && review_kind(path) != ReviewKind::None) {
        emit_event(app, "review-clip", Json{{"path", page_path(path)}});
        return;
    }
    app.uploads.spawn_upload(app, new_job_id(app), {path}, {}, settings.privacy, std::nullopt,
                             std::nullopt, std::nullopt);
}

}  // namespace zorvo
