// The tray in this process on a private X server and session bus: a menu whose items show
// shortcut hints goes away without GLib or GTK complaining, whether a new menu replaces it (as a
// recording's start and end do) or the tray itself goes.
#include "platform/linux/ayatana_tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "unit/shell/desktop_session.h"

namespace zorvo {
namespace {

using testing::DesktopSession;

// Every warning and critical logged while it lives, in any domain.
class LoggedComplaints {
  public:
    // Installs itself as GLib's default log handler with this object as user data; the previous
    // handler is kept so that the destructor can put it back.
    LoggedComplaints() { previous_ = g_log_set_default_handler(&LoggedComplaints::note, this); }
    // The previous handler gets back null user data.
    ~LoggedComplaints() { g_log_set_default_handler(previous_, nullptr); }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    static void note(const gchar* domain, GLogLevelFlags level, const gchar* message,
                     gpointer self) {
        // Only warnings and criticals are kept; other levels are dropped and are not passed on to
        // the previous handler.
        if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) == 0) return;
        // A message without a domain is stored as ": message".
        static_cast<LoggedComplaints*>(self)->lines_.push_back(
            std::string(domain != nullptr ? domain : "") + ": " + message);
    }
    GLogFunc previous_ = nullptr;
    std::vector<std::string> lines_;
};

// What the tray menus GTK holds now are made of: each menu lives in a popup window of its own.
struct MenuParts {
    std::vector<GObject*> labels;
    std::vector<GObject*> accel_groups;
};

// Treats each GTK toplevel whose child is a GtkMenu as a tray popup, and collects its accel group
// and the child widget of each item. Only the lists are freed; the widgets gain no references, so
// these pointers are borrowed.
MenuParts current_menus() {
    MenuParts parts;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window != nullptr; window = window->next) {
        GtkWidget* menu = gtk_bin_get_child(GTK_BIN(window->data));
        if (menu == nullptr || !GTK_IS_MENU(menu)) continue;
        if (GtkAccelGroup* group = gtk_menu_get_accel_group(GTK_MENU(menu))) {
            parts.accel_groups.push_back(G_OBJECT(group));
        }
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* item = items; item != nullptr; item = item->next) {
            if (!GTK_IS_BIN(item->data)) continue;
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(item->data));
            if (label != nullptr) parts.labels.push_back(G_OBJECT(label));
        }
        g_list_free(items);
    }
    g_list_free(toplevels);
    return parts;
}

// Weak-reference callback: adds one to the int counter each time a watched object is finalized.
void count_gone(gpointer counter, GObject*) {
    ++*static_cast<int*>(counter);
}

// The idle menu carries the "F8" and "Ctrl+Shift+S" hints and the recording menu only the second,
// so either ending drops a menu that has hints.
std::vector<TrayMenuItem> menu_with_hints(bool recording) {
    std::vector<TrayMenuItem> items;
    if (recording) {
        items.push_back({"stop", "Stop Recording", std::nullopt, false});
    } else {
        items.push_back({"save_clip", "Save Last Clip", "F8", false});
        items.push_back({"record", "Record Screen", std::nullopt, false});
    }
    items.push_back({"screenshot", "Take Screenshot", "Ctrl+Shift+S", false});
    items.push_back({"", "", std::nullopt, true});
    items.push_back({"quit", "Quit", std::nullopt, false});
    return items;
}

// One way of ending the first menu; the callback gets the owning pointer so that it can either
// change the menu or destroy the tray.
struct MenuEnding {
    const char* name;
    std::function<void(std::unique_ptr<AyatanaTray>&)> end;
};

// Lets gtest print an ending by its name when a case fails.
void PrintTo(const MenuEnding& ending, std::ostream* out) {
    *out << ending.name;
}

// GTK opens its display once per process, so the cases share one desktop.
class TrayOnXvfb : public ::testing::TestWithParam<MenuEnding> {
  protected:
    // When the session is not ready, this returns before GTK is started and gtk_ready_ stays
    // false, so each case fails in SetUp with a message. Otherwise the session's variables are
    // copied into the process first, so that gtk_init_check reaches the private X server and bus.
    static void SetUpTestSuite() {
        desktop_ = new DesktopSession;
        if (!desktop_->ready()) return;
        for (const char* name :
             {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "NO_AT_BRIDGE"}) {
            // at() throws when the session lacks one of these names.
            setenv(name, desktop_->env().at(name).c_str(), 1);
        }
        setenv("GDK_BACKEND", "x11", 1);
        gtk_ready_ = gtk_init_check(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(desktop_->ready()) << "no Xvfb or D-Bus";
        ASSERT_TRUE(gtk_ready_) << "GTK could not open the display";
    }
    static inline DesktopSession* desktop_ = nullptr;
    static inline bool gtk_ready_ = false;
};

TEST_P(TrayOnXvfb, AMenuWithShortcutHintsGoesWithoutComplaints) {
    // Weak references keep nothing alive, so the counters grow only as objects are finalized.
    auto tray = std::make_unique<AyatanaTray>("app_zorvo_tray_test", "image-missing");
    ASSERT_TRUE(tray->create("Zorvo", menu_with_hints(false), [](const std::string&) {}));
    MenuParts old_menu = current_menus();
    ASSERT_FALSE(old_menu.labels.empty()) << "no tray menu among GTK's windows";
    ASSERT_FALSE(old_menu.accel_groups.empty()) << "the tray menu has no accel group";
    int labels_gone = 0;
    int groups_gone = 0;
    for (GObject* label : old_menu.labels) g_object_weak_ref(label, count_gone, &labels_gone);
    for (GObject* group : old_menu.accel_groups) g_object_weak_ref(group, count_gone, &groups_gone);

    // Logging is watched only from here, so warnings raised while the menu was built are not
    // counted.
    LoggedComplaints complaints;
    GetParam().end(tray);
    // The old menu's labels go, and so does its shortcuts' group: nothing may keep it alive.
    bool all_gone = DesktopSession::wait_for(
        [&] {
            // Runs every pending main-loop event without blocking, so that releases GTK defers
            // take place before the counts are read.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return labels_gone == int(old_menu.labels.size()) &&
                   groups_gone == int(old_menu.accel_groups.size());
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(all_gone) << labels_gone << " of " << old_menu.labels.size() << " labels and "
                          << groups_gone << " of " << old_menu.accel_groups.size()
                          << " accel groups of the old menu went";
    // Each logged warning or critical becomes a failure of its own.
    for (const std::string& line : complaints.lines()) ADD_FAILURE() << line;

    // Destroys the tray and drains the loop in the case where it still lives, since the next case
    // shares the same display and bus.
    tray.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TrayOnXvfb,
    ::testing::Values(MenuEnding{"ReplacedByTheRecordingsMenu",
                                 [](std::unique_ptr<AyatanaTray>& tray) {
                                     // A failed ASSERT here returns only from this lambda.
                                     ASSERT_TRUE(tray->set_menu(menu_with_hints(true)));
                                 }},
                      MenuEnding{"TrayGoes",
                                 [](std::unique_ptr<AyatanaTray>& tray) { tray.reset(); }}),
    [](const ::testing::TestParamInfo<MenuEnding>& info) { return info.param.name; });

}  // namespace
}  // namespace zorvo
