/*
 * Implements AppWindow over one GTK window and keeps every GTK call on the main thread. Queries
 * run there through run_on_main and wait for the answer, while changes are posted and return at
 * once. Sizes and positions cross this interface in device pixels and are multiplied or divided by
 * the window's or monitor's scale factor on the GTK side. The *_now methods call GTK directly, so
 * they must already run on the main thread.
 */
#include "platform/linux/gtk_app_window.h"

#include <gtk/gtk.h>

namespace zorvo {

GtkAppWindow::GtkAppWindow(MainThread& main_thread, std::string label, GtkWidget* window,
                           bool takes_focus)
    : main_thread_(main_thread),
      label_(std::move(label)),
      window_(window),
      takes_focus_(takes_focus) {}

// A scale of 0 or less is taken as 1, so the divisions in set_position and set_size never divide
// by zero.
int GtkAppWindow::scale_now() const {
    int scale = gtk_widget_get_scale_factor(window_);
    return scale > 0 ? scale : 1;
}

Result<bool> GtkAppWindow::is_visible() {
    auto visible =
        run_on_main(main_thread_, [this] { return gtk_widget_get_visible(window_) != 0; });
    // An empty result from run_on_main becomes an error instead of a made-up visibility.
    if (!visible) return AppError::message("the window's thread is not answering");
    return *visible;
}

void GtkAppWindow::show() {
    main_thread_.post([this] {
        // Windows that take focus are presented, which also raises them; the others are only
        // shown.
        if (takes_focus_) {
            gtk_window_present(GTK_WINDOW(window_));
        } else {
            gtk_widget_show(window_);
        }
    });
}

void GtkAppWindow::hide() {
    main_thread_.post([this] { gtk_widget_hide(window_); });
}

void GtkAppWindow::set_focus() {
    main_thread_.post([this] {
        // The GDK focus request needs a realized window; before that, only the present is done.
        gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
        if (GdkWindow* gdk = gtk_widget_get_window(window_))
            gdk_window_focus(gdk, GDK_CURRENT_TIME);
    });
}

std::optional<MonitorRect> GtkAppWindow::current_monitor() {
    auto rect = run_on_main(main_thread_, [this]() -> std::optional<MonitorRect> {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkWindow* gdk = gtk_widget_get_window(window_);
        // Without a GDK window the primary monitor is used, and failing that the first monitor.
        GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                             : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        if (scale <= 0) scale = 1;
        // GDK geometry is in logical pixels, so each field is multiplied by the monitor's scale,
        // e.g. a 1920-wide area at scale 2 gives 3840.
        return MonitorRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                           static_cast<double>(scale)};
    });
    return rect ? *rect : std::nullopt;
}

std::optional<WindowSize> GtkAppWindow::outer_size() {
    auto size = run_on_main(main_thread_, [this] {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        int scale = scale_now();
        return WindowSize{w * scale, h * scale};
    });
    return size ? std::optional<WindowSize>(*size) : std::nullopt;
}

void GtkAppWindow::set_position(int32_t x, int32_t y) {
    main_thread_.post([this, x, y] {
        int scale = scale_now();
        // Integer division rounds toward zero: x = 1001 at scale 2 moves the window to 500.
        gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
    });
}

void GtkAppWindow::set_size(WindowSize size) {
    main_thread_.post([this, size] {
        int scale = scale_now();
        // At least 1 each way, so a size below the scale, or zero, still gives a 1-pixel request.
        int w = std::max(1, size.width / scale);
        int h = std::max(1, size.height / scale);
        // The small windows are not resizable by the user; code may still size them.
        gtk_widget_set_size_request(window_, w, h);
        // The size request also sets the minimum size, and resize sets the current size.
        gtk_window_resize(GTK_WINDOW(window_), w, h);
    });
}

void GtkAppWindow::minimize_now() {
    gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkAppWindow::toggle_maximize_now() {
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
        gtk_window_maximize(GTK_WINDOW(window_));
    }
}

}  // namespace zorvo
