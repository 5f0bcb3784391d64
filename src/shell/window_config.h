#pragma once

#include <string>
#include <vector>

#include "platform/window_config.h"

namespace zorvo {

inline constexpr const char* kProductName = "Zorvo";

// main, region-overlay, hud, capture-preview, in creation order.
const std::vector<WindowConfig>& window_configs();

}  // namespace zorvo
