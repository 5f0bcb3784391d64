/*
 * Builds the shell's top-level windows and web views from their configuration. make_toplevel sizes
 * a window to the work area of the monitor it will open on, through opening_work_area and
 * fit_to_work_area, then applies its stacking, focus and transparency hints without showing it.
 * make_web_view gives every view the same settings and a clear background. It creates the first
 * view on the shared context and each later one as related to it.
 */
#include "platform/linux/web_window_builder.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/window_fit.h"
#include "platform/window_config.h"
#include "platform/windows.h"

namespace zorvo {

namespace {

// The work area (logical pixels) of the monitor a new window opens on: GTK centres a window on
// the monitor under the pointer.
GdkRectangle opening_work_area(GtkWidget* window) {
    GdkRectangle area{};
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    // With no pointer position or no monitor under it, the primary monitor is used, then the
    // display's first. With none at all the area stays zero-sized, which fit_to_work_area treats
    // as unknown and leaves the configured sizes alone.
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

}  // namespace

GtkWidget* make_toplevel(const WindowConfig& config) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GdkRectangle area = opening_work_area(window);
    WindowSizes sizes = fit_to_work_area(config, area.width, area.height);
    gtk_window_set_default_size(GTK_WINDOW(window), sizes.width, sizes.height);
    if (!config.resizable) {
        // A size request equal to the default size keeps a non-resizable window from being shrunk
        // below it.
        gtk_widget_set_size_request(window, sizes.width, sizes.height);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    }
    // Only a configured minimum width turns the hint on, and the minimum height is applied with
    // it.
    if (sizes.min_width > 0) {
        GdkGeometry hints{};
        hints.min_width = sizes.min_width;
        hints.min_height = sizes.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), config.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    // Where the screen offers an RGBA visual, the window's pixels can be see-through;
    // app-paintable stops GTK from filling the background over them.
    if (config.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
            gtk_widget_set_visual(window, rgba);
        }
        gtk_widget_set_app_paintable(window, TRUE);
    }
    return window;
}

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitWebView* related,
                             WebKitUserContentManager* content, const WindowConfig& config,
                             bool automated) {
    WebKitSettings* settings = webkit_settings_new();
    // Software rendering is what a GPU-less desktop does anyway; skipping the GL path saves
    // tens of MiB in the web process.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Only the main window's page may reach the clipboard from script.
    webkit_settings_set_javascript_can_access_clipboard(settings, config.label == kMainWindow);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    WebKitWebView* view;
    // Only the first view names the context; a related view takes its context and web process from
    // the view it relates to.
    if (related == nullptr) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automated, nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automated, nullptr));
    }
    g_object_unref(settings);
    // Fully transparent, so a transparent window shows the desktop wherever the page paints
    // nothing.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    return view;
}

}  // namespace zorvo
