// Events from the native side to the pages, through the web shell in this process on a private
// X server: every payload arrives as it was written, and events with new payloads leave nothing
// behind in the web process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/json.h"
#include "desktop_session.h"
#include "platform/linux/gtk_app_window.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/web_shell.h"
#include "process_tree.h"
#include "shell/shell_page_host.h"
#include "support/fake_app.h"

namespace zorvo {
namespace {

using testing::DesktopSession;

constexpr const char* kEvent = "shell-test-event";

void pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The value of an expression in the page as JSON text, or none when it failed.
std::optional<std::string> page_value(WebKitWebView* view, const std::string& expression) {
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
std::optional<pid_t> web_process() {
    std::vector<pid_t> found = testing::descendants_named(getpid(), "WebKitWebProc");
    if (found.empty()) return std::nullopt;
    return found.front();
}

// The process's anonymous memory in KiB.
long anonymous_kib(pid_t pid) {
    return static_cast<long>(testing::rollup_kib(pid, {"Pss_Anon:"}));
}

class WebShellEvents : public ::testing::Test {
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
        // still holds after many events is what is kept, not garbage waiting for a collection.
        setenv("JSC_useGenerationalGC", "0", 1);
        setenv("JSC_gcMaxHeapSize", "4000000", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

        shell = std::make_unique<WebShell>(main_thread, WebShellOptions{});
        pages = std::make_unique<ShellPageHost>(app.handle(), commands, embedded_pages());
        shell->attach(*pages);
        shell->create_windows();
        auto* window = dynamic_cast<GtkAppWindow*>(shell->find("main"));
        ASSERT_NE(window, nullptr);
        main_view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window->widget())));
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] {
                return page_value(main_view,
                                  "!!window.__zorvoNative && "
                                  "document.readyState === 'complete'") == "true";
            },
            std::chrono::seconds(60)))
            << "the main page never became ready";
        // The test's own listener keeps the last payload of its event as JSON text.
        ASSERT_EQ(page_value(main_view, "window.__zorvoNative.listen('" + std::string(kEvent) +
                                            "', (p) => { window.__lastEvent = JSON.stringify(p); "
                                            "}) && true"),
                  "true");
    }

    void TearDown() override {
        shell.reset();
        pump();
    }

    // Sends the event to the main page and waits until the page has it; the text the page
    // made of the payload, or none.
    std::optional<std::string> deliver(const std::string& payload_json) {
        if (!shell->emit_to("main", kEvent, payload_json)) return std::nullopt;
        std::optional<std::string> seen;
        DesktopSession::wait_for([&] {
            pump();
            auto last = page_value(main_view, "window.__lastEvent ?? null");
            if (!last || *last == "null") return false;
            auto text = parse_json(*last);
            if (!text || !text->value.is_string()) return false;
            seen = text->value.get<std::string>();
            return true;
        });
        (void)page_value(main_view, "window.__lastEvent = undefined");
        return seen;
    }

    DesktopSession desktop;
    testing::FakeApp app;
    CommandTable commands;
    GtkMainThread main_thread;
    std::unique_ptr<WebShell> shell;
    std::unique_ptr<ShellPageHost> pages;
    WebKitWebView* main_view = nullptr;
};

TEST_F(WebShellEvents, EveryPayloadArrivesAsItWasWritten) {
    const std::vector<std::string> payloads = {
        "null",
        "true",
        "\"text\"",
        "[1,2.5,-3,\"a\"]",
        R"({"path":"/home/someone/Videos/Zorvo/Screenshot 2026-12-16 at 01.02.03.png"})",
        // Quotes, backslashes, a line separator (a line break in older JavaScript text), a
        // script's end tag, letters outside ASCII and an emoji.
        R"({"message":"say \"hi\" \\ back\u2028next </script> Grüße 😀"})",
        R"({"z":1,"a":{"nested":[null,{"k":"v"}]},"m":"last"})",
    };
    for (const std::string& payload : payloads) {
        std::optional<std::string> seen = deliver(payload);
        ASSERT_TRUE(seen) << payload << " never arrived";
        auto written = parse_json(payload);
        auto read = parse_json(*seen);
        ASSERT_TRUE(written && read) << payload << " arrived as " << *seen;
        EXPECT_EQ(dump_compact(read->value), dump_compact(written->value)) << payload;
    }
}

TEST_F(WebShellEvents, EventsWithNewPayloadsLeaveNothingInTheWebProcess) {
    std::optional<pid_t> web = web_process();
    ASSERT_TRUE(web) << "no web process among this process's children";
    auto payload = [](int n) {
        Json value = Json::object();
        value["path"] = "/home/someone/Videos/Zorvo/Screenshot " + std::to_string(n) + ".png";
        value["status"] = "saved";
        value["url"] = nullptr;
        return dump_compact(value);
    };
    // Each event as a screenshot's: its own payload, to the four pages. The first ones warm the
    // page and the engine up.
    auto send = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            ASSERT_TRUE(shell->emit_all(kEvent, payload(n)));
            // One at a time, as a program's events come.
            pump();
            ASSERT_TRUE(page_value(main_view, "1"));
        }
        ASSERT_EQ(deliver(payload(to)), payload(to));
    };
    send(0, 300);
    long before = anonymous_kib(*web);
    send(301, 2300);
    long after = anonymous_kib(*web);
    ASSERT_GT(before, 0);
    // Code kept for each event, a few KiB, came to 8-10 MiB over these events; without it the
    // process moves by 2 MiB at most.
    EXPECT_LT(after - before, 4 * 1024)
        << "the web process went from " << before << " to " << after << " KiB over 2000 events";
}

}  // namespace
}  // namespace zorvo
