/*
 * Turns GTK drag signals on a window's web view into page events for files dragged in from outside
 * the program, and supplies a URI list when the page drags files out. An incoming drag is accepted
 * as a copy on each motion, the drop asks for its text/uri-list data, and the data handler turns
 * the URIs into local paths for the "file-drop" event. For outgoing drags, begin_drag_out stores
 * the URIs in the window's drag_out_uris, and the drag-data-get handler reads them back later, so
 * both share that field and the window's last_button_press.
 */
#include "platform/linux/web_drag_and_drop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/json.h"
#include "core/page_path.h"
#include "platform/event_sink.h"
#include "platform/linux/web_window.h"

namespace zorvo {

namespace {

// Only files from outside the program are taken over; the page's own drags stay its own.
bool is_external_file_drag(GdkDragContext* context) {
    // A source widget means the drag began inside this program, such as a drag within the page, so
    // the view keeps handling it.
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    // The drag counts as external only if one of its offered targets is text/uri-list; any other
    // drag is left alone.
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        bool uris = g_strcmp0(name, "text/uri-list") == 0;
        g_free(name);
        if (uris) return true;
    }
    return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
    // Returning FALSE lets the view's own motion handling run for drags that are not taken over.
    if (!is_external_file_drag(context)) return FALSE;
    auto* window = static_cast<WebWindow*>(data);
    // The drag is accepted as a copy again on every motion, so the source keeps showing the drop
    // as allowed.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    (void)window->events->emit_to(window->label(), "file-drag-over",
                                  dump_compact(Json{{"x", x}, {"y", y}}));
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    if (!is_external_file_drag(context)) return;
    auto* window = static_cast<WebWindow*>(data);
    (void)window->events->emit_to(window->label(), "file-drag-leave", "null");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer) {
    if (!is_external_file_drag(context)) return FALSE;
    // This only requests the data; the answer arrives later in on_drag_data_received with the same
    // context.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    if (!is_external_file_drag(context)) return;
    auto* window = static_cast<WebWindow*>(data);
    Json paths = Json::array();
    // URIs with no local file name, such as web links, make g_filename_from_uri fail and are
    // skipped.
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.push_back(page_path(path));
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    // The drop reports success only if at least one path came through, and FALSE for delete leaves
    // the source's files in place.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    // Stops the emission so the view's own drag-data-received handling does not also act on the
    // drop.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // A drop with no usable local path sends no event to the page.
    if (paths.empty()) return;
    (void)window->events->emit_to(window->label(), "file-drop",
                                  dump_compact(Json{{"paths", paths}, {"x", x}, {"y", y}}));
}

void on_drag_out_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                          gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    std::vector<gchar*> uris;
    // The pointers point into the strings held in drag_out_uris, so that vector must stay
    // unchanged during this call.
    for (std::string& uri : window->drag_out_uris) uris.push_back(uri.data());
    // gtk_selection_data_set_uris expects a NULL-terminated array.
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(selection, uris.data());
}

}  // namespace

// Every handler receives &window, so the WebWindow must outlive the view's signal connections.
void connect_drag_and_drop(WebWindow& window) {
    g_signal_connect(window.view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
    g_signal_connect(window.view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
    g_signal_connect(window.view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
    g_signal_connect(window.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &window);
    g_signal_connect(window.view, "drag-data-get", G_CALLBACK(on_drag_out_data_get), &window);
}

Status begin_drag_out(WebWindow& window, const std::vector<std::string>& paths) {
    // A drag can only start from the press event that is still held; without one, there is no
    // button or event to begin it with.
    GdkEvent* press = window.last_button_press;
    if (press == nullptr) return AppError::message("no mouse button is held");
    // The list is replaced, not added to, so drag-data-get always offers the paths from the latest
    // call.
    window.drag_out_uris.clear();
    for (const std::string& path : paths) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        // g_filename_to_uri rejects paths such as relative ones, and those are dropped without
        // notice; if none are left, the drag still starts with an empty list.
        if (uri == nullptr) continue;
        window.drag_out_uris.emplace_back(uri);
        g_free(uri);
    }
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // Passing -1, -1 takes the start point from the press rather than from given coordinates.
    gtk_drag_begin_with_coordinates(GTK_WIDGET(window.view), targets, GDK_ACTION_COPY,
                                    static_cast<gint>(press->button.button), press, -1, -1);
    gtk_target_list_unref(targets);
    return {};
}

}  // namespace zorvo
