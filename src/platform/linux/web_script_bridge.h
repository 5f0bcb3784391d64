#pragma once

#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zorvo {

class WebPageHost;
struct WebWindow;

// The content of a window's pages: the bridge script injected into the program's own pages and
// the "zorvo" message handler that answers it. The caller owns the returned reference.
WebKitUserContentManager* make_bridge_content(WebPageHost& host, std::string_view window_label,
                                              std::string_view media_url_base);

// Routes the window's bridge messages to the commands and answers each on the main thread.
void connect_script_bridge(WebWindow& window);

}  // namespace zorvo
