#include "platform/linux/gtk_path_clipboard.h"

#include <gtk/gtk.h>

#include "core/utf8.h"

namespace zorvo {

namespace {

// The forms the path is given in, by the info number of the targets that ask for them.
enum PathForm : guint { kText, kUriList, kCopiedFiles };

struct PathOffer {
    std::string path;
    std::string uri;
};

void give_path(GtkClipboard*, GtkSelectionData* selection, guint form, gpointer data) {
    auto* offer = static_cast<PathOffer*>(data);
    if (form == kText) {
        gtk_selection_data_set_text(selection, offer->path.c_str(),
                                    static_cast<gint>(offer->path.size()));
        return;
    }
    // A URI list's lines end in CRLF; GNOME's file managers paste "copy", then a URI a line.
    std::string bytes = form == kUriList ? offer->uri + "\r\n" : "copy\n" + offer->uri;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

void drop_path(GtkClipboard*, gpointer data) {
    delete static_cast<PathOffer*>(data);
}

}  // namespace

Status offer_path_on_clipboard(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return AppError::message("only a full path can be copied as a file");
    auto* offer = new PathOffer{path, uri};
    g_free(uri);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0,
                        kCopiedFiles);
    // Text names the file only where it is the path's own bytes.
    if (is_valid_utf8(path)) gtk_target_list_add_text_targets(targets, kText);
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(targets, &count);
    gtk_target_list_unref(targets);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // GTK drops the offer (drop_path) when another owner takes the clipboard.
    const bool taken =
        gtk_clipboard_set_with_data(clipboard, entries, count, give_path, drop_path, offer);
    // A clipboard manager may keep the path after the program quits.
    if (taken) gtk_clipboard_set_can_store(clipboard, entries, count);
    gtk_target_table_free(entries, count);
    if (!taken) {
        delete offer;
        return AppError::message("the clipboard could not be taken");
    }
    return {};
}

}  // namespace zorvo
