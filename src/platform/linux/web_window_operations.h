#pragma once

#include <string_view>

#include "core/result.h"

namespace zorvo {

struct WebWindow;

// A page's operation on its own window: "minimize", "hide", "toggleMaximize", or
// "startDragging" from the mouse press that is held (main thread).
Status apply_window_operation(WebWindow& window, std::string_view operation);

}  // namespace zorvo
