#include "platform/linux/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zorvo {

WebWindow::~WebWindow() {
    if (escape_timeout != 0) g_source_remove(escape_timeout);
    if (last_button_press != nullptr) gdk_event_free(last_button_press);
    if (window == nullptr) return;
    // No callback may reach this record once it is gone, whoever still holds the objects.
    if (view != nullptr) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
        g_signal_handlers_disconnect_by_data(view, this);
    }
    g_signal_handlers_disconnect_by_data(window->widget(), this);
    gtk_widget_destroy(window->widget());
}

}  // namespace zorvo
