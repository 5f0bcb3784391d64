#pragma once

#include <string>
#include <vector>

namespace zorvo {

inline constexpr const char* kProductName = "Zorvo";
inline constexpr const char* kProductVersion = "0.2.24";

// How one of the four windows is made at start-up. Sizes are logical pixels.
struct WindowConfig {
    std::string label;
    std::string page;   // path under the page root
    std::string title;  // the small windows' titles are for window lists only
    int width = 0;
    int height = 0;
    int min_width = 0;  // 0: none
    int min_height = 0;
    bool center = false;
    bool resizable = true;
    bool visible = false;
    bool focus = false;  // focused when first shown
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool transparent = true;
};

// main, region-overlay, hud, capture-preview, in creation order.
const std::vector<WindowConfig>& window_configs();

}  // namespace zorvo
