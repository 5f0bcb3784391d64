/*
 * Holds the fixed table of the program's four windows, each with its name, page path and title
 * followed by WindowConfig's numeric and boolean settings.
 */
#include "shell/window_config.h"

namespace zorvo {

const std::vector<WindowConfig>& window_configs() {
    // A function-local static is built once, on the first call, so every caller shares one vector
    // and the reference stays valid until exit.
    static const std::vector<WindowConfig> configs = {
        {"main", "/index.html", "Zorvo", 1100, 720, 880, 560, true, true, true, true, false, false,
         true},
        {"region-overlay", "/region.html", "Zorvo region", 800, 600, 0, 0, false, false, false,
         true, true, true, true},
        {"hud", "/hud.html", "Zorvo HUD", 220, 52, 0, 0, false, false, false, false, true, true,
         true},
        {"capture-preview", "/preview.html", "Zorvo capture", 300, 96, 0, 0, false, false, false,
         false, true, true, true},
    };
    return configs;
}

}  // namespace zorvo
