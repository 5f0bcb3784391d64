/*
 * Builds a window's content manager, which injects the bridge script into the program's own pages
 * and registers the "zorvo" handler. It then connects that handler's messages to the host's
 * on_bridge_message. The host's answer callback may run on any thread: it delivers the reply on
 * the main thread, and the reply and JavaScript context stay referenced until then.
 */
#include "platform/linux/web_script_bridge.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/web_window.h"
#include "platform/web_page_host.h"

namespace zorvo {

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    const char* uri = webkit_web_view_get_uri(window->view);
    // A message that is not a string reaches the host as empty text.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = text != nullptr ? text : "";
    g_free(text);
    // The reply and the context are kept past this handler, because the host may answer later from
    // another thread; deliver releases both.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    MainThread* main_thread = window->main_thread;
    auto answer = [reply, js, main_thread](BridgeReply result) {
        auto deliver = [reply, js, result = std::move(result)] {
            if (result.ok) {
                // The page parses the text itself: a converted value would reach it with its
                // object keys reordered.
                JSCValue* out =
                    jsc_value_new_string(js, result.json.empty() ? "null" : result.json.c_str());
                webkit_script_message_reply_return_value(reply, out);
                g_object_unref(out);
            } else {
                webkit_script_message_reply_return_error_message(reply, result.message.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        // An answer given on the main thread is delivered at once instead of being posted.
        if (main_thread->is_current()) {
            deliver();
        } else if (!main_thread->post(deliver)) {
            // The loop has ended; the page goes with it.
        }
    };
    window->host->on_bridge_message(*window->ops, window->label(), uri != nullptr ? uri : "",
                                    message, answer);
    // Returning TRUE tells WebKit this handler will answer the message, possibly later.
    return TRUE;
}

}  // namespace

WebKitUserContentManager* make_bridge_content(WebPageHost& host, std::string_view window_label,
                                              std::string_view media_url_base) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = host.bridge_script(window_label, media_url_base);
    const gchar* allow[] = {"zorvo://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // A null world registers the handler in the default script world, the same one the user script
    // runs in.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvo",
                                                                           nullptr);
    return content;
}

void connect_script_bridge(WebWindow& window) {
    // The ::zorvo detail matches the handler name registered in make_bridge_content, so the view
    // must have been built with that content manager.
    g_signal_connect(webkit_web_view_get_user_content_manager(window.view),
                     "script-message-with-reply-received::zorvo", G_CALLBACK(on_script_message),
                     &window);
}

}  // namespace zorvo
