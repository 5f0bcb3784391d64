#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace zorvo {

namespace {

struct ClipboardOffer {
    std::string bytes;
    GdkAtom type;
};

void give_offer(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    auto* offer = static_cast<ClipboardOffer*>(data);
    gtk_selection_data_set(selection, offer->type, 8,
                           reinterpret_cast<const guchar*>(offer->bytes.data()),
                           static_cast<gint>(offer->bytes.size()));
}

void drop_offer(GtkClipboard*, gpointer data) {
    delete static_cast<ClipboardOffer*>(data);
}

}  // namespace

Status offer_on_clipboard(std::string bytes, const std::string& media_type) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetEntry target{const_cast<gchar*>(media_type.c_str()), 0, 0};
    auto* offer = new ClipboardOffer{std::move(bytes), gdk_atom_intern(media_type.c_str(), FALSE)};
    // GTK drops the offer (drop_offer) when another owner takes the clipboard.
    if (!gtk_clipboard_set_with_data(clipboard, &target, 1, give_offer, drop_offer, offer)) {
        delete offer;
        return AppError::message("the clipboard could not be taken");
    }
    // A clipboard manager may keep the picture after the program quits.
    gtk_clipboard_set_can_store(clipboard, &target, 1);
    return {};
}

}  // namespace zorvo
