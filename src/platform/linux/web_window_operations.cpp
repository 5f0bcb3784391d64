/*
 * Maps a page's named operation onto its own GTK window; an unrecognised name comes back as an
 * error that names it.
 */
#include "platform/linux/web_window_operations.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/linux/web_window.h"

namespace zorvo {

Status apply_window_operation(WebWindow& window, std::string_view operation) {
    GtkWidget* widget = window.window->widget();
    if (operation == "minimize") {
        window.window->minimize_now();
    } else if (operation == "hide") {
        gtk_widget_hide(widget);
    } else if (operation == "toggleMaximize") {
        window.window->toggle_maximize_now();
    } else if (operation == "startDragging") {
        // The press kept by the view's button-press handler supplies the button, the root-window
        // position and the timestamp that the move drag is started with.
        GdkEvent* press = window.last_button_press;
        if (press == nullptr) return AppError::message("no mouse button is held");
        gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<gint>(press->button.button),
                                   static_cast<gint>(press->button.x_root),
                                   static_cast<gint>(press->button.y_root), press->button.time);
    } else {
        return AppError::message("unknown window operation " + std::string(operation));
    }
    return {};
}

}  // namespace zorvo
