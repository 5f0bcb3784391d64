// The program with WebDriver automation allowed, for the system tests only: the shipped program
// never enables it.
#include <webkit2/webkit2.h>

#include "app/program/program.h"
#include "shell/window_config.h"

namespace {

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, zorvo::kProductName);
    webkit_application_info_set_version(info, 0, 2, 24);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session drives the main window's view instead of opening a browser window.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer main_view) {
                         return static_cast<WebKitWebView*>(main_view);
                     }),
                     view);
}

}  // namespace

int main(int argc, char** argv) {
    zorvo::WebShellOptions options;
    options.automation_hook = [](WebKitWebContext* context, WebKitWebView* main_view) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                         main_view);
    };
    return zorvo::run_program(argc, argv, std::move(options));
}
