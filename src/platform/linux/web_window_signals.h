#pragma once

namespace zorvo {

struct WebWindow;

// The window's own events for the program: close requests (which hide the window), focus, page
// loads, the last mouse press, and for the region overlay the Escape fallback.
void connect_window_signals(WebWindow& window);

}  // namespace zorvo
