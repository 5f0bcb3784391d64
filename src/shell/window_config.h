#pragma once

#include <string>
#include <vector>

#include "platform/window_config.h"

namespace zorvo {

inline constexpr const char* kProductName = "Zorvo";
inline constexpr const char* kProductVersion = "0.2.24";

// main, region-overlay, hud, capture-preview, in creation order.
const std::vector<WindowConfig>& window_configs();

}  // namespace zorvo
