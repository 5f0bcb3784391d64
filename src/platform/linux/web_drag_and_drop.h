#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace zorvo {

struct WebWindow;

// Files dragged in from the desktop reach the window's page as events ("file-drag-over",
// "file-drag-leave", "file-drop") instead of the view opening them; files dragged out of the
// page are offered to the desktop as a URI list.
void connect_drag_and_drop(WebWindow& window);

// Starts dragging the files out of the window from the mouse press that is held (main thread).
Status begin_drag_out(WebWindow& window, const std::vector<std::string>& paths);

}  // namespace zorvo
