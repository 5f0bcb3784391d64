#include "capture/region_selection.h"

#include <algorithm>
#include <thread>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/capture_naming.h"
#include "app/capture_routing.h"
#include "app/events.h"
#include "app/settings_file.h"
#include "app/tray_menu.h"
#include "app/window_placement.h"
#include "capture/capture_services.h"
#include "capture/desktop_capture.h"
#include "capture/frozen_capture.h"
#include "capture/png_file.h"
#include "capture/screenshot.h"
#include "core/clock.h"
#include "core/page_path.h"

namespace zorvo {
namespace {

void set_frozen(AppHandle& app, std::shared_ptr<const FrozenCapture> capture,
                std::optional<std::filesystem::path> image) {
    app.state.session.with([&](SessionGroup& group) {
        group.region.frozen_capture = std::move(capture);
        group.region.frozen_image = std::move(image);
    });
}

void remove_old_freeze_files(AppHandle& app) {
    auto folder = captures_dir(app);
    if (!folder) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename().string().starts_with("region-freeze")) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// Hides the main window and the capture toast so the frozen desktop does not show them.
// Returns whether the main window was visible.
bool hide_own_windows(AppHandle& app) {
    if (AppWindow* toast = app.windows.find(kCapturePreviewWindow)) toast->hide();
    AppWindow* main_window = app.windows.find(kMainWindow);
    if (main_window == nullptr) return false;
    auto visible = main_window->is_visible();
    if (!visible.ok() || !*visible) return false;
    main_window->hide();
    return true;
}

// Every way the selector ends comes here: the main window comes back when opening the selector
// hid it, once, and the HUD steps aside for it.
void restore_main_window(AppHandle& app) {
    bool reshow = app.state.session.with(
        [](SessionGroup& group) { return std::exchange(group.region.reshow_main, false); });
    if (!reshow) return;
    AppWindow* main_window = app.windows.find(kMainWindow);
    if (main_window == nullptr) return;
    main_window->show();
    refresh_hud(app, true);
}

Status freeze_desktop(AppHandle& app) {
    auto capture = capture_desktop(app.capture.screens);
    if (!capture) return capture.error();
    auto folder = captures_dir(app);
    if (!folder) return folder.error();
    auto path = *folder /
                ("region-freeze-" + std::to_string(unix_millis(app.clock.now_filetime())) + ".png");
    if (auto written = write_png_rgba(path, capture->width, capture->height, capture->pixels);
        !written) {
        return AppError::io("The area selection could not open. " + written.error().text());
    }
    set_frozen(app, std::make_shared<const FrozenCapture>(std::move(*capture)), path);
    return {};
}

}  // namespace

Status open_region_overlay(AppHandle& app, const std::optional<std::string>& mode) {
    const bool record = mode && *mode == "record";
    app.state.session.with([&](SessionGroup& group) { group.region.record_mode = record; });
    set_frozen(app, nullptr, std::nullopt);
    remove_old_freeze_files(app);

    // Our own windows stay out of the frozen image and of an area recording.
    if (hide_own_windows(app)) {
        app.state.session.with([](SessionGroup& group) { group.region.reshow_main = true; });
    }
    // Without a compositor a see-through selector keeps whatever was drawn on it while the user
    // drags, so it shows the frozen desktop in both modes.
    if (!record || !app.capture.screens.composited()) {
        std::this_thread::sleep_for(app.capture.hide_settle);
        if (auto frozen = freeze_desktop(app); !frozen) {
            restore_main_window(app);
            return frozen;
        }
    }

    AppWindow* overlay = app.windows.find(kRegionOverlayWindow);
    if (overlay == nullptr) return {};
    auto monitors = app.capture.screens.monitors();
    if (!monitors) return monitors.error();
    if (!monitors->empty()) {
        BoundingBox box = monitors_bounding_box(*monitors);
        overlay->set_position(saturate_i32(box.left), saturate_i32(box.top));
        overlay->set_size({saturate_i32(box.width), saturate_i32(box.height)});
    } else if (auto current = overlay->current_monitor()) {
        overlay->set_position(current->x, current->y);
        overlay->set_size({current->width, current->height});
    }
    overlay->show();
    overlay->set_focus();
    return {};
}

Json region_freeze(AppHandle& app) {
    // Each opening clears the frozen image, and record mode freezes only without a compositor.
    auto path =
        app.state.session.with([](SessionGroup& group) { return group.region.frozen_image; });
    if (!path) return nullptr;
    return page_path(path->native());
}

Result<Json> region_monitors(AppHandle& app) {
    auto monitors = app.capture.screens.monitors();
    if (!monitors) return monitors.error();
    Json answer = Json::array();
    if (monitors->empty()) return answer;
    double factor = 1.0;
    if (AppWindow* overlay = app.windows.find(kRegionOverlayWindow)) {
        if (auto current = overlay->current_monitor(); current && current->scale > 0) {
            factor = current->scale;
        }
    }
    BoundingBox box = monitors_bounding_box(*monitors);
    for (const auto& m : *monitors) {
        answer.push_back({{"x", double(m.x - box.left) / factor},
                          {"y", double(m.y - box.top) / factor},
                          {"width", double(m.width) / factor},
                          {"height", double(m.height) / factor}});
    }
    return answer;
}

Status close_region_overlay(AppHandle& app) {
    if (AppWindow* overlay = app.windows.find(kRegionOverlayWindow)) overlay->hide();
    restore_main_window(app);
    return {};
}

Status region_selected(AppHandle& app, const Region& region) {
    bool record =
        app.state.session.with([](SessionGroup& group) { return group.region.record_mode; });
    AppWindow* overlay = app.windows.find(kRegionOverlayWindow);
    if (record) {
        // An area recording records the live screen; the frozen picture is only the backdrop.
        app.state.session.with([](SessionGroup& group) { group.region.frozen_capture = nullptr; });
        // The veil must be gone from the screen before the first frame is taken.
        if (overlay != nullptr) overlay->hide();
        std::this_thread::sleep_for(app.capture.hide_settle);
        Status started = app.capture.begin_recording(app, region);
        if (!started) {
            // The main window comes back to show the error, and the selector comes back above it
            // with the focus for another try or Escape.
            restore_main_window(app);
            if (overlay != nullptr) {
                overlay->show();
                overlay->set_focus();
            }
            emit_message_event(app, "capture-error", {new_job_id(app), fmt_error(started.error())});
            return started;
        }
        restore_main_window(app);
        return {};
    }

    if (overlay != nullptr) overlay->hide();
    Settings settings = load_settings(app);
    auto path = new_capture_path(app, "png", stores_on_disk(settings));
    if (!path) {
        restore_main_window(app);
        return path.error();
    }
    auto frozen = app.state.session.with(
        [](SessionGroup& group) { return std::exchange(group.region.frozen_capture, nullptr); });
    Status saved;
    if (frozen) {
        saved = save_screenshot_png(*frozen, frozen->scale, region, *path);
    } else {
        std::this_thread::sleep_for(app.capture.hide_settle);
        saved = capture_screenshot(app.capture.screens, region, *path);
    }
    restore_main_window(app);
    if (!saved) return saved;
    after_capture(app, path->string());
    return {};
}

}  // namespace zorvo
