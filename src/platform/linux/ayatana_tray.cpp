#include "platform/linux/ayatana_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/accelerator.h"
#include "platform/linux/key_names.h"

namespace zorvo {

namespace {

struct ItemData {
    std::string id;
    std::function<void(const std::string&)>* callback;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (*item->callback) (*item->callback)(item->id);
}

// The desktop draws the tray's menu from what the menu protocol exports, and it exports a
// shortcut only from an accelerator in an accel group. The group is never attached to a window,
// so the hint shows without the menu taking the key; the global shortcut does that.
void show_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& text) {
    auto parsed = parse_accelerator(text);
    if (!parsed) return;
    std::string name = keysym_name_for_code(parsed->code);
    guint keyval = name.empty() ? 0 : gdk_keyval_from_name(name.c_str());
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return;
    unsigned mods = 0;
    if (parsed->modifiers & kModShift) mods |= GDK_SHIFT_MASK;
    if (parsed->modifiers & kModControl) mods |= GDK_CONTROL_MASK;
    if (parsed->modifiers & kModAlt) mods |= GDK_MOD1_MASK;
    if (parsed->modifiers & kModSuper) mods |= GDK_SUPER_MASK;
    gtk_widget_add_accelerator(item, "activate", group, keyval, static_cast<GdkModifierType>(mods),
                               GTK_ACCEL_VISIBLE);
    // The item's label lets go of the group only as the item is destroyed, and a menu drops its
    // own reference to the group before it destroys its items: the item keeps the group alive
    // until it is finalized, so the label never lets go of a freed group.
    g_object_set_data_full(G_OBJECT(item), "zorvo-accel-group", g_object_ref(group),
                           g_object_unref);
}

GtkWidget* build_menu(const std::vector<TrayMenuItem>& items,
                      std::function<void(const std::string&)>* callback, GtkWidget** show_item) {
    GtkWidget* menu = gtk_menu_new();
    // The menu and every item that shows a shortcut hold the group.
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    g_object_unref(accelerators);
    for (const TrayMenuItem& entry : items) {
        GtkWidget* item = entry.separator ? gtk_separator_menu_item_new()
                                          : gtk_menu_item_new_with_label(entry.text.c_str());
        if (!entry.separator) {
            if (entry.accelerator) show_accelerator(item, accelerators, *entry.accelerator);
            auto* data = new ItemData{entry.id, callback};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(on_item_activate), data,
                [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
            if (entry.id == "show") *show_item = item;
        }
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}

}  // namespace

AyatanaTray::AyatanaTray(std::string id, std::string icon_name, std::string icon_folder)
    : id_(std::move(id)), icon_name_(std::move(icon_name)), icon_folder_(std::move(icon_folder)) {}

AyatanaTray::~AyatanaTray() {
    if (indicator_ != nullptr) g_object_unref(indicator_);
}

Status AyatanaTray::create(const std::string& tooltip, const std::vector<TrayMenuItem>& menu,
                           std::function<void(const std::string& id)> on_menu_item) {
    on_menu_item_ = std::move(on_menu_item);
    indicator_ = app_indicator_new(id_.c_str(), icon_name_.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return AppError::message("the tray icon could not be created");
    if (!icon_folder_.empty()) app_indicator_set_icon_theme_path(indicator_, icon_folder_.c_str());
    app_indicator_set_title(indicator_, "Zorvo");
    Status set = set_menu(menu);
    if (!set) return set;
    (void)set_tooltip(tooltip);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

Status AyatanaTray::set_menu(const std::vector<TrayMenuItem>& items) {
    if (indicator_ == nullptr) return AppError::message("no tray icon");
    GtkWidget* show_item = nullptr;
    GtkWidget* menu = build_menu(items, &on_menu_item_, &show_item);
    // The old target dies with the old menu; let go of it first.
    app_indicator_set_secondary_activate_target(indicator_, nullptr);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    if (show_item != nullptr) app_indicator_set_secondary_activate_target(indicator_, show_item);
    return {};
}

Status AyatanaTray::set_tooltip(const std::string& tooltip) {
    if (indicator_ == nullptr) return AppError::message("no tray icon");
    // StatusNotifier hosts show the title as the tooltip.
    app_indicator_set_title(indicator_, tooltip.c_str());
    return {};
}

}  // namespace zorvo
