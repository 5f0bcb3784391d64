// The web shell in this process on a private X server: what it made for its windows goes with
// it, so no window, view or callback state outlives the shell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "commands/dispatcher.h"
#include "desktop_session.h"
#include "platform/linux/gtk_app_window.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/web_shell.h"
#include "shell/shell_page_host.h"
#include "shell/window_config.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::DesktopSession;

// Counts the objects finalized; each weak reference adds one when its object goes.
void count_finalized(gpointer counter, GObject*) {
    ++*static_cast<int*>(counter);
}

TEST(WebShellLifetime, ClosingTheShellFreesEveryWindowItsViewAndItsBridgeHandler) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.ready()) << "no Xvfb or D-Bus";
    for (const char* name :
         {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "NO_AT_BRIDGE"}) {
        setenv(name, desktop.env().at(name).c_str(), 1);
    }
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    testing::FakeApp app;
    CommandTable commands;
    GtkMainThread main_thread;
    auto shell = std::make_unique<WebShell>(main_thread, WebShellOptions{});
    ShellPageHost pages(app.handle(), commands, embedded_pages());
    shell->attach(pages);
    shell->create_windows();

    int finalized = 0;
    int watched = 0;
    std::vector<WebKitUserContentManager*> contents;
    for (const WindowConfig& config : window_configs()) {
        auto* window = dynamic_cast<GtkAppWindow*>(shell->find(config.label));
        ASSERT_NE(window, nullptr) << config.label;
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(window->widget()));
        ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view)) << config.label;
        g_object_weak_ref(G_OBJECT(window->widget()), count_finalized, &finalized);
        g_object_weak_ref(G_OBJECT(view), count_finalized, &finalized);
        watched += 2;
        // Kept alive here, so a handler still connected after the shell has gone is seen.
        contents.push_back(WEBKIT_USER_CONTENT_MANAGER(
            g_object_ref(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)))));
    }

    shell.reset();
    bool all_gone = DesktopSession::wait_for(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return finalized == watched;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(all_gone) << finalized << " of " << watched << " windows and views were freed";

    guint bridge_signal =
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    for (WebKitUserContentManager* content : contents) {
        EXPECT_EQ(g_signal_handler_find(content, G_SIGNAL_MATCH_ID, bridge_signal, 0, nullptr,
                                        nullptr, nullptr),
                  0u)
            << "a bridge handler outlived its window";
        g_object_unref(content);
    }
}

}  // namespace
}  // namespace zorvo
