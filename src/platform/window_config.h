#pragma once

#include <string>

namespace zorvo {

// How one of the program's windows is made at start-up. Sizes are logical pixels.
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

}  // namespace zorvo
