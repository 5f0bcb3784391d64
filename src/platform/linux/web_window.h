#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/main_thread.h"
#include "platform/linux/gtk_app_window.h"

typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;

namespace zorvo {

class BridgeWindowOps;
class EventSink;
class WebPageHost;

// One of the shell's windows with its web view: the state its GTK callbacks share. The record
// owns the window; its callbacks are connected with the record as their data, so it outlives
// every one of them and takes them and the window with it when it goes.
struct WebWindow {
    WebWindow(WebPageHost& host, BridgeWindowOps& ops, EventSink& events, MainThread& main_thread)
        : host(&host), ops(&ops), events(&events), main_thread(&main_thread) {}
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const { return window->label(); }

    WebPageHost* host;
    BridgeWindowOps* ops;
    EventSink* events;
    MainThread* main_thread;
    std::unique_ptr<GtkAppWindow> window;
    WebKitWebView* view = nullptr;
    // The last mouse press on the view, which starts window moves and drags out.
    GdkEvent* last_button_press = nullptr;
    std::vector<std::string> drag_out_uris;
    // The region overlay's pending Escape fallback (a GLib source id), or 0.
    unsigned escape_timeout = 0;
};

}  // namespace zorvo
