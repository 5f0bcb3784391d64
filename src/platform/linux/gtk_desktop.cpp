#include "platform/linux/gtk_desktop.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// From Xlib, declared here because Xlib's headers define a `Status` macro that clashes with ours.
extern "C" int XInitThreads(void);

namespace zorvo {

namespace gtk_desktop {

void prepare_process() {
    // Global shortcuts and window placement need X11; on a Wayland session GTK goes through
    // XWayland.
    setenv("GDK_BACKEND", "x11", 1);
    // The capture engine talks to the X server from its own threads.
    XInitThreads();
}

Status open_display(int& argc, char**& argv) {
    // Named before GTK starts, so the windows' class is "Zorvo" however the program was started;
    // the desktop entry's StartupWMClass groups them under it.
    g_set_prgname("zorvo");
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        return AppError::message(
            "cannot open the X display (DISPLAY=" + std::string(display != nullptr ? display : "") +
            "); Zorvo needs an X11 or XWayland session");
    }
    return {};
}

void set_window_icon_name(const char* icon_name) {
    gtk_window_set_default_icon_name(icon_name);
}

void set_window_icon(std::string_view png_bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png_bytes.data()),
                                png_bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) {
            gtk_window_set_default_icon(icon);
        }
    }
    g_object_unref(loader);
}

void run_event_loop() {
    gtk_main();
}

}  // namespace gtk_desktop

void GtkLifecycle::exit(int code) {
    code_.store(code);
    if (!main_thread_.post([] { gtk_main_quit(); })) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

}  // namespace zorvo
