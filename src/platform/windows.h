#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace zorvo {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kRegionOverlayWindow = "region-overlay";
inline constexpr std::string_view kHudWindow = "hud";
inline constexpr std::string_view kCapturePreviewWindow = "capture-preview";

// A monitor's full rectangle in physical pixels and its scale factor.
struct MonitorRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    double scale = 1.0;
};

struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
};

// One of the program's windows. Calls may come from any thread: queries wait for the main
// thread's answer, changes are queued to it.
class AppWindow {
  public:
    virtual ~AppWindow() = default;
    virtual Result<bool> is_visible() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    // The monitor with the largest intersection with the window, else the nearest.
    virtual std::optional<MonitorRect> current_monitor() = 0;
    // The whole window rectangle's size in physical pixels.
    virtual std::optional<WindowSize> outer_size() = 0;
    virtual void set_position(int32_t x, int32_t y) = 0;
    virtual void set_size(WindowSize size) = 0;
};

// The windows created at start-up, by label.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual AppWindow* find(std::string_view label) = 0;
};

}  // namespace zorvo
