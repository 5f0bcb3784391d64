/*
 * Grabs monitors once each and composes them into an RGBA image. capture_desktop sizes a zeroed
 * canvas to the monitors' bounding box and has draw_monitor grab each monitor and paint it at its
 * offset from the box's corner. draw_monitor checks the grab before draw_bgra clips it to the
 * canvas and swaps BGRA into opaque RGBA. capture_monitor passes an empty canvas, which takes the
 * grabbed frame's size.
 */
#include "capture/desktop_capture.h"

#include <algorithm>
#include <string>

#include "core/log.h"

namespace zorvo {
namespace {

// Draws a BGRA frame as opaque RGBA into the canvas at (at_x, at_y), clipped to the canvas.
void draw_bgra(const BgraFrame& frame, FrozenCapture& canvas, int64_t at_x, int64_t at_y) {
    // Clips the frame to the canvas. Example: a frame 100 wide at at_x = -30 on a 50-wide canvas
    // gives x0 = 0 and x1 = min(50, 70) = 50.
    int64_t x0 = std::max<int64_t>(0, at_x);
    int64_t y0 = std::max<int64_t>(0, at_y);
    int64_t x1 = std::min<int64_t>(canvas.width, at_x + frame.width);
    int64_t y1 = std::min<int64_t>(canvas.height, at_y + frame.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* src =
            frame.pixels.data() + (size_t(y - at_y) * frame.width + size_t(x0 - at_x)) * 4;
        uint8_t* dst = canvas.pixels.data() + (size_t(y) * canvas.width + size_t(x0)) * 4;
        for (int64_t x = x0; x < x1; ++x, src += 4, dst += 4) {
            // Bytes 0 and 2 trade places, turning BGRA into RGBA, and alpha is forced opaque.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 255;
        }
    }
}

// Grabs the monitor once and draws it into the canvas at (at_x, at_y); an empty canvas takes
// the monitor's size.
Status draw_monitor(ScreenSource& screens, const ScreenMonitor& monitor, FrozenCapture& canvas,
                    int64_t at_x, int64_t at_y) {
    if (monitor.width <= 0 || monitor.height <= 0) {
        return AppError::message("monitor " + monitor.name + " has no area");
    }
    auto grabber = screens.open_grabber(monitor.x, monitor.y, uint32_t(monitor.width),
                                        uint32_t(monitor.height));
    if (!grabber) return grabber.error();
    auto grabbed = (*grabber)->grab();
    if (!grabbed) return grabbed.error();
    const BgraFrame& frame = **grabbed;
    // Rejects a short pixel buffer before draw_bgra reads a full width times height frame from it.
    if (frame.width == 0 || frame.height == 0 ||
        frame.pixels.size() < size_t(frame.width) * frame.height * 4) {
        return AppError::message("failed to capture screen");
    }
    // Only capture_monitor's canvas starts empty; capture_desktop's is already sized, so it is
    // never resized here.
    if (canvas.pixels.empty()) {
        canvas.width = frame.width;
        canvas.height = frame.height;
        canvas.pixels.assign(size_t(canvas.width) * canvas.height * 4, 0);
    }
    draw_bgra(frame, canvas, at_x, at_y);
    return {};
}

}  // namespace

BoundingBox monitors_bounding_box(const std::vector<ScreenMonitor>& monitors) {
    if (monitors.empty()) return {};
    int64_t min_left = INT64_MAX, min_top = INT64_MAX, max_right = INT64_MIN,
            max_bottom = INT64_MIN;
    for (const auto& m : monitors) {
        min_left = std::min<int64_t>(min_left, m.x);
        min_top = std::min<int64_t>(min_top, m.y);
        max_right = std::max<int64_t>(max_right, int64_t(m.x) + m.width);
        max_bottom = std::max<int64_t>(max_bottom, int64_t(m.y) + m.height);
    }
    // Example: monitors at (-1920, 0) 1920x1080 and (0, 0) 2560x1440 give left -1920, top 0, width
    // 4480, height 1440.
    return {min_left, min_top, std::max<int64_t>(1, max_right - min_left),
            std::max<int64_t>(1, max_bottom - min_top)};
}

Result<FrozenCapture> capture_monitor(ScreenSource& screens, const ScreenMonitor& monitor) {
    FrozenCapture image;
    if (auto drawn = draw_monitor(screens, monitor, image, 0, 0); !drawn) return drawn.error();
    return image;
}

Result<FrozenCapture> capture_desktop(ScreenSource& screens) {
    auto monitors = screens.monitors();
    if (!monitors) return monitors.error();
    if (monitors->empty()) return AppError::message("Failed to find the specified monitor.");
    BoundingBox box = monitors_bounding_box(*monitors);
    if (uint64_t(box.width) * uint64_t(box.height) > kMaxDesktopPixels) {
        return AppError::message("the desktop is too large to capture (" +
                                 std::to_string(box.width) + "x" + std::to_string(box.height) +
                                 ")");
    }
    FrozenCapture canvas;
    canvas.width = uint32_t(box.width);
    canvas.height = uint32_t(box.height);
    canvas.pixels.assign(size_t(canvas.width) * canvas.height * 4, 0);
    size_t captured = 0;
    std::string last_error;
    for (const auto& monitor : *monitors) {
        // Offsets are taken from the box's top-left corner. In the example above, the left monitor
        // lands at column 0 and the other at column 1920.
        auto drawn = draw_monitor(screens, monitor, canvas, int64_t(monitor.x) - box.left,
                                  int64_t(monitor.y) - box.top);
        // A monitor that fails leaves its area transparent black; only the newest error text is
        // kept, for the log.
        if (!drawn) {
            last_error = fmt_error(drawn.error());
            continue;
        }
        ++captured;
    }
    if (captured == 0) {
        log_line("[screenshot] no monitor could be captured: " + last_error);
        return AppError::message("failed to capture screen");
    }
    return canvas;
}

}  // namespace zorvo
