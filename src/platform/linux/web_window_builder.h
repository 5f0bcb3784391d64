#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zorvo {

struct WindowConfig;

// A top-level window shaped as its configuration says (size, decorations, stacking, focus,
// transparency), not shown yet.
GtkWidget* make_toplevel(const WindowConfig& config);

// A web view with the pages' settings and a clear background. The first view gets the context;
// the others pass it as related, so all pages share one web process.
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitWebView* related,
                             WebKitUserContentManager* content, const WindowConfig& config,
                             bool automated);

}  // namespace zorvo
