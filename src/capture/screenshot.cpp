/*
 * Writes a desktop capture as a PNG file, whole or cropped, and runs a full screenshot from hiding
 * windows to routing the file. take_screenshot hides the app's windows, waits hide_settle, gets a
 * new path, and calls capture_screenshot. capture_screenshot captures the desktop and hands the
 * result to save_screenshot_png, which crops row by row using region_crop and writes through
 * write_screenshot.
 */
#include "capture/screenshot.h"

#include <thread>

#include "app/app_handle.h"
#include "app/capture_naming.h"
#include "app/capture_routing.h"
#include "app/settings_file.h"
#include "capture/capture_services.h"
#include "capture/desktop_capture.h"
#include "capture/png_file.h"

namespace zorvo {

namespace {

// Adds a user-facing prefix to write errors; the whole image and the crop both go through here.
Status write_screenshot(const std::filesystem::path& path, uint32_t width, uint32_t height,
                        std::span<const uint8_t> rgba) {
    Status written = write_png_rgba(path, width, height, rgba);
    if (!written) return AppError::io("The screenshot was not saved. " + written.error().text());
    return {};
}

}  // namespace

Status save_screenshot_png(const FrozenCapture& image, double scale,
                           const std::optional<Region>& region, const std::filesystem::path& path) {
    // Refuses an empty image or a buffer shorter than width × height × 4, so the row copies below
    // stay inside it.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < size_t(image.width) * image.height * 4) {
        return AppError::message("failed to capture screen");
    }
    if (!region) return write_screenshot(path, image.width, image.height, image.pixels);
    auto crop = region_crop(image.width, image.height, scale, *region);
    if (!crop) return crop.error();
    std::vector<uint8_t> pixels(size_t(crop->width) * crop->height * 4);
    // Copies row by row because a crop row is contiguous only within one source row; for example,
    // image width 100 with a crop at left 10, top 5 starts reading at byte (5 × 100 + 10) × 4 =
    // 2040.
    for (uint32_t row = 0; row < crop->height; ++row) {
        const uint8_t* src =
            image.pixels.data() + (size_t(crop->top + row) * image.width + crop->left) * 4;
        std::copy_n(src, size_t(crop->width) * 4, pixels.data() + size_t(row) * crop->width * 4);
    }
    return write_screenshot(path, crop->width, crop->height, pixels);
}

Status capture_screenshot(ScreenSource& screens, const std::optional<Region>& region,
                          const std::filesystem::path& path) {
    auto capture = capture_desktop(screens);
    if (!capture) return capture.error();
    return save_screenshot_png(*capture, capture->scale, region, path);
}

Result<std::string> take_screenshot(AppHandle& app, const std::string& mode,
                                    const std::optional<Region>& region) {
    // The region is ignored unless the mode is "region".
    std::optional<Region> used_region = mode == "region" ? region : std::nullopt;
    for (auto label : {kRegionOverlayWindow, kCapturePreviewWindow}) {
        if (AppWindow* window = app.windows.find(label)) window->hide();
    }
    AppWindow* main_window = app.windows.find(kMainWindow);
    bool reshow_main = false;
    if (main_window != nullptr) {
        auto visible = main_window->is_visible();
        if (visible.ok() && *visible) {
            main_window->hide();
            reshow_main = true;
        }
    }
    // Gives the display time to redraw without the hidden windows before the desktop is captured.
    std::this_thread::sleep_for(app.capture.hide_settle);

    Settings settings = load_settings(app);
    auto path = new_capture_path(app, "png", stores_on_disk(settings));
    // A failure to get a path becomes the capture result, so the main window is still shown again
    // before returning.
    Status captured =
        path ? capture_screenshot(app.capture.screens, used_region, *path) : Status(path.error());
    // main_window is non-null whenever reshow_main is true.
    if (reshow_main) main_window->show();
    if (!captured) return captured.error();
    std::string text = path->string();
    after_capture(app, text);
    return text;
}

}  // namespace zorvo
