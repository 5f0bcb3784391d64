#pragma once

// The web shell in the test's own process on a private X server, with the program's four pages
// loaded in their windows, and the means to read what a page holds.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "desktop_session.h"
#include "platform/linux/gtk_app_window.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/web_extension_folder.h"
#include "platform/linux/web_shell.h"
#include "process_tree.h"
#include "shell/shell_page_host.h"
#include "support/fake_app.h"

namespace zorvo::testing {

inline void pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The value of an expression in the page as JSON text, or none when it failed.
inline std::optional<std::string> page_value(WebKitWebView* view, const std::string& expression) {
    struct Answer {
        bool done = false;
        std::optional<std::string> text;
    } answer;
    std::string script = "JSON.stringify(" + expression + ")";
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Answer*>(data);
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, nullptr);
            if (value != nullptr) {
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    out->text = text;
                    g_free(text);
                }
                g_object_unref(value);
            }
            out->done = true;
        },
        &answer);
    // The answer wakes the main loop; the timer makes sure the deadline is looked at too.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    guint wake = g_timeout_add(
        100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!answer.done && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(wake);
    if (!answer.done) pump();
    return answer.text;
}

// The web process of this process's views: the one WebKitWebProcess among its children.
inline std::optional<pid_t> web_process() {
    std::vector<pid_t> found = descendants_named(getpid(), "WebKitWebProc");
    if (found.empty()) return std::nullopt;
    return found.front();
}

// The process's anonymous memory in KiB.
inline long anonymous_kib(pid_t pid) {
    return static_cast<long>(rollup_kib(pid, {"Pss_Anon:"}));
}

class WebShellPages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ready()) << "no Xvfb or D-Bus";
        for (const char* name :
             {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "NO_AT_BRIDGE"}) {
            setenv(name, desktop.env().at(name).c_str(), 1);
        }
        setenv("GDK_BACKEND", "x11", 1);
        // The web process's JavaScript engine collects its whole heap each time, and often (its
        // own options, read from the environment the web process inherits): what the process
        // still holds is what is kept, not garbage waiting for a collection.
        setenv("JSC_useGenerationalGC", "0", 1);
        setenv("JSC_gcMaxHeapSize", "4000000", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

        // The pages get the web process's library as the program's do: found beside the
        // program, here the test.
        WebShellOptions options;
        options.web_extension_folder =
            find_web_extension_folder(std::filesystem::read_symlink("/proc/self/exe"));
        ASSERT_FALSE(options.web_extension_folder.empty())
            << "no web-extensions folder beside the test";
        shell = std::make_unique<WebShell>(main_thread, options);
        pages = std::make_unique<ShellPageHost>(app.handle(), commands, embedded_pages());
        shell->attach(*pages);
        shell->create_windows();
        main_view = view_of("main");
        ASSERT_NE(main_view, nullptr);
        ASSERT_TRUE(page_ready(main_view)) << "the main page never became ready";
    }

    void TearDown() override {
        shell.reset();
        pump();
    }

    // The web view of a window: "main", "region-overlay", "hud" or "capture-preview".
    WebKitWebView* view_of(std::string_view label) {
        auto* window = dynamic_cast<GtkAppWindow*>(shell->find(label));
        if (window == nullptr) return nullptr;
        return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window->widget())));
    }

    static bool page_ready(WebKitWebView* view) {
        return DesktopSession::wait_for(
            [&] {
                return page_value(view,
                                  "!!window.__zorvoNative && "
                                  "document.readyState === 'complete'") == "true";
            },
            std::chrono::seconds(60));
    }

    DesktopSession desktop;
    FakeApp app;
    CommandTable commands;
    GtkMainThread main_thread;
    std::unique_ptr<WebShell> shell;
    std::unique_ptr<ShellPageHost> pages;
    WebKitWebView* main_view = nullptr;
};

}  // namespace zorvo::testing
