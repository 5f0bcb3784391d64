/*
 * Hooks a window's view signals to handlers that decide navigation, permissions, the context menu
 * and recovery after the web process ends. The decide and permission handlers reach the host and
 * label through the WebWindow they are given.
 */
#include "platform/linux/web_page_policy.h"

#include <webkit2/webkit2.h>

#include <string>

#include "core/log.h"
#include "platform/linux/web_window.h"
#include "platform/web_page_host.h"
#include "platform/windows.h"

namespace zorvo {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions, about what to do with content that has already loaded, keep WebKit's
    // default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* window = static_cast<WebWindow*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri != nullptr ? uri : "";
    // Only a navigation in the window itself to one of the host's own pages is used; new-window
    // requests and every other target are ignored below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        window->host->is_own_page(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Only a link the user acted on goes to the host's open_link, so a page's script alone cannot
    // send a link to the desktop.
    if (webkit_navigation_action_is_user_gesture(action)) window->host->open_link(target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    // The clipboard is allowed only for the main window, and every other kind of request from any
    // window is denied.
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && window->label() == kMainWindow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    log_line("[pages] the web process ended; reloading the page");
    // Reloading starts a new web process for the view and loads the same page again.
    webkit_web_view_reload(view);
}

}  // namespace

void connect_page_policy(WebWindow& window) {
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    // Returning TRUE from context-menu means no menu is shown.
    g_signal_connect(window.view, "context-menu", G_CALLBACK(+[](WebKitWebView*) { return TRUE; }),
                     nullptr);
    g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
}

}  // namespace zorvo
