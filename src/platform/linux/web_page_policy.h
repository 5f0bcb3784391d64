#pragma once

namespace zorvo {

struct WebWindow;

// What a window's pages may do: only the program's own pages load in it (web links go to the
// desktop's browser), only the main window may use the clipboard, there is no context menu, and
// a page whose web process ended is loaded again.
void connect_page_policy(WebWindow& window);

}  // namespace zorvo
