#include "platform/linux/web_window_signals.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/log.h"
#include "platform/linux/web_window.h"
#include "platform/web_page_host.h"
#include "platform/windows.h"

namespace zorvo {

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    // The start-up benchmark's mark: when the main page has loaded, in wall-clock nanoseconds.
    if (event == WEBKIT_LOAD_FINISHED && window->label() == kMainWindow &&
        std::getenv("ZORVO_TRACE_STARTUP") != nullptr) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        log_line("[startup] main page loaded at " +
                 std::to_string(int64_t{now.tv_sec} * 1000000000 + now.tv_nsec));
    }
    if (event == WEBKIT_LOAD_COMMITTED) window->host->on_page_committed(window->label());
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (window->last_button_press != nullptr) gdk_event_free(window->last_button_press);
    window->last_button_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (window->host->on_close_requested(window->label())) return TRUE;
    // The program's windows live as long as the process: closing any of them hides it.
    gtk_widget_hide(widget);
    return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->host->on_focus_gained(window->label());
    return FALSE;
}

// The region overlay covers every screen and holds the focus; if its page hangs or misses the
// key, Escape must still get the user out. The page normally closes the selector first; when it
// has not within 600 ms, the selector is closed the same way, main window and all.
gboolean on_overlay_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (event->keyval != GDK_KEY_Escape || window->escape_timeout != 0) return FALSE;
    window->escape_timeout = g_timeout_add(
        600,
        [](gpointer data) -> gboolean {
            auto* window = static_cast<WebWindow*>(data);
            window->escape_timeout = 0;
            window->host->on_escape_unanswered(window->label());
            return G_SOURCE_REMOVE;
        },
        window);
    return FALSE;
}

// A closed selector needs no rescue: the pending fallback must not close the next opening.
void on_overlay_hidden(GtkWidget*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (window->escape_timeout == 0) return;
    g_source_remove(window->escape_timeout);
    window->escape_timeout = 0;
}

}  // namespace

void connect_window_signals(WebWindow& window) {
    GtkWidget* widget = window.window->widget();
    g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(window.view, "button-press-event", G_CALLBACK(on_button_press), &window);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &window);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), &window);
    if (window.label() == kRegionOverlayWindow) {
        g_signal_connect(widget, "key-press-event", G_CALLBACK(on_overlay_key), &window);
        g_signal_connect(widget, "hide", G_CALLBACK(on_overlay_hidden), &window);
    }
}

}  // namespace zorvo
