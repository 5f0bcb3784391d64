#include "platform/linux/web_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <ctime>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/hotkeys.h"
#include "capture/region_selection.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/linux/uri_schemes.h"
#include "shell/asset_protocol.h"
#include "shell/bridge_script.h"
#include "shell/page_permissions.h"
#include "shell/window_config.h"

namespace zorvo {

namespace {

using Slot = WebShell::Slot;

struct MessageContext {
    Slot* slot;
    AppHandle* app;
    const CommandTable* commands;
    BridgeWindowOps* ops;
    MainThread* main_thread;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    const char* uri = webkit_web_view_get_uri(ctx->slot->view);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = text != nullptr ? text : "";
    g_free(text);
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    MainThread* main_thread = ctx->main_thread;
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
        if (main_thread->is_current()) {
            deliver();
        } else if (!main_thread->post(deliver)) {
            // The loop has ended; the page goes with it.
        }
    };
    handle_bridge_message(*ctx->app, *ctx->commands, *ctx->ops, ctx->slot->window->label(),
                          uri != nullptr ? uri : "", message, answer);
    return TRUE;
}

// Only the program's pages load in its windows; web links go to the desktop's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* ctx = static_cast<MessageContext*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page_uri(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (url_may_be_opened(target) && webkit_navigation_action_is_user_gesture(action)) {
        (void)ctx->app->opener.open_url(target);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && slot->window->label() == kMainWindow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    log_line("[pages] the web process ended; reloading the page");
    webkit_web_view_reload(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    // The start-up benchmark's mark: when the main page has loaded, in wall-clock nanoseconds.
    if (event == WEBKIT_LOAD_FINISHED && ctx->slot->window->label() == kMainWindow &&
        std::getenv("ZORVO_TRACE_STARTUP") != nullptr) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        log_line("[startup] main page loaded at " +
                 std::to_string(int64_t{now.tv_sec} * 1000000000 + now.tv_nsec));
    }
    // A reloaded preferences page cannot leave shortcut capture any more; do it for it.
    if (event == WEBKIT_LOAD_COMMITTED && ctx->slot->window->label() == kMainWindow) {
        end_hotkey_capture(*ctx->app);
    }
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->last_button_press != nullptr) gdk_event_free(slot->last_button_press);
    slot->last_button_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    if (on_main_window_event(*ctx->app, ctx->slot->window->label(), WindowEvent::CloseRequested)) {
        return TRUE;
    }
    // The program's windows live as long as the process: closing any of them hides it.
    gtk_widget_hide(widget);
    return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    on_main_window_event(*ctx->app, ctx->slot->window->label(), WindowEvent::FocusGained);
    return FALSE;
}

// The region overlay covers every screen and holds the focus; if its page hangs or misses the
// key, Escape must still get the user out. The page normally closes the selector first; when it
// has not within 600 ms, the selector is closed the same way, main window and all.
gboolean on_overlay_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    if (event->keyval != GDK_KEY_Escape || ctx->slot->escape_timeout != 0) return FALSE;
    ctx->slot->escape_timeout = g_timeout_add(
        600,
        [](gpointer data) -> gboolean {
            auto* ctx = static_cast<MessageContext*>(data);
            ctx->slot->escape_timeout = 0;
            (void)close_region_overlay(*ctx->app);
            return G_SOURCE_REMOVE;
        },
        ctx);
    return FALSE;
}

// A closed selector needs no rescue: the pending fallback must not close the next opening.
void on_overlay_hidden(GtkWidget*, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->escape_timeout == 0) return;
    g_source_remove(slot->escape_timeout);
    slot->escape_timeout = 0;
}

// Files dragged in from the desktop: the page gets their paths as events instead of the view
// opening them.
bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        bool uris = g_strcmp0(name, "text/uri-list") == 0;
        g_free(name);
        if (uris) return true;
    }
    return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
    if (!is_external_file_drag(context)) return FALSE;
    auto* ctx = static_cast<MessageContext*>(data);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    (void)ctx->app->events.emit_to(ctx->slot->window->label(), "file-drag-over",
                                   dump_compact(Json{{"x", x}, {"y", y}}));
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    if (!is_external_file_drag(context)) return;
    auto* ctx = static_cast<MessageContext*>(data);
    (void)ctx->app->events.emit_to(ctx->slot->window->label(), "file-drag-leave", "null");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer) {
    if (!is_external_file_drag(context)) return FALSE;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    if (!is_external_file_drag(context)) return;
    auto* ctx = static_cast<MessageContext*>(data);
    Json paths = Json::array();
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.push_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    if (paths.empty()) return;
    (void)ctx->app->events.emit_to(ctx->slot->window->label(), "file-drop",
                                   dump_compact(Json{{"paths", paths}, {"x", x}, {"y", y}}));
}

void on_drag_out_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                          gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    std::vector<gchar*> uris;
    for (std::string& uri : slot->drag_out_uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(selection, uris.data());
}

}  // namespace

WebShell::WebShell(MainThread& main_thread, WebShellOptions options)
    : main_thread_(main_thread), options_(std::move(options)) {}

WebShell::~WebShell() {
    for (auto& [label, slot] : slots_) {
        if (slot->last_button_press != nullptr) gdk_event_free(slot->last_button_press);
    }
}

void WebShell::attach(AppHandle& app, const CommandTable& commands) {
    app_ = &app;
    commands_ = &commands;
    auto media = LoopbackMediaServer::start([&app] { return asset_scope(app); });
    if (media) {
        media_ = std::move(*media);
    } else {
        log_line("[media] no loopback server for the pages' videos: " + fmt_error(media.error()));
    }
}

WebKitWebContext* WebShell::make_context() {
    // Browser storage (the main page's theme) persists in the local data folder.
    std::string data_dir, cache_dir;
    if (auto local = local_app_subfolder(*app_, "webview")) data_dir = local->string();
    if (auto local = local_app_subfolder(*app_, "webview-cache")) cache_dir = local->string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_uri_schemes(context, *app_);
    return context;
}

void WebShell::create_windows() {
    context_ = make_context();
    bool automated = static_cast<bool>(options_.automation_hook);
    WebKitWebView* first_view = nullptr;
    for (const WindowConfig& config : window_configs()) {
        auto slot = std::make_unique<Slot>();
        slot->shell = this;
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
        if (!config.resizable) {
            gtk_widget_set_size_request(window, config.width, config.height);
            gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        }
        if (config.min_width > 0) {
            GdkGeometry hints{};
            hints.min_width = config.min_width;
            hints.min_height = config.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(window), config.skip_taskbar);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
        gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
        if (config.transparent) {
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
                gtk_widget_set_visual(window, rgba);
            }
            gtk_widget_set_app_paintable(window, TRUE);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        std::string script = bridge_script(config.label, media_ ? media_->url_base() : "");
        const gchar* allow[] = {"zorvo://localhost/*", nullptr};
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvo",
                                                                               nullptr);

        WebKitSettings* settings = webkit_settings_new();
        // Software rendering is what a GPU-less desktop does anyway; skipping the GL path saves
        // tens of MiB in the web process.
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_access_clipboard(settings, config.label == kMainWindow);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

        WebKitWebView* view;
        if (first_view == nullptr) {
            view = WEBKIT_WEB_VIEW(g_object_new(
                WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                "settings", settings, "is-controlled-by-automation", automated, nullptr));
            first_view = view;
        } else {
            // Related views share the first view's web process.
            view = WEBKIT_WEB_VIEW(g_object_new(
                WEBKIT_TYPE_WEB_VIEW, "related-view", first_view, "user-content-manager", content,
                "settings", settings, "is-controlled-by-automation", automated, nullptr));
        }
        g_object_unref(settings);
        g_object_unref(content);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

        slot->view = view;
        slot->window =
            std::make_unique<GtkAppWindow>(main_thread_, config.label, window, config.focus);
        auto* ctx = new MessageContext{slot.get(), app_, commands_, this, &main_thread_};
        g_signal_connect(content, "script-message-with-reply-received::zorvo",
                         G_CALLBACK(on_script_message), ctx);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
        g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*) { return TRUE; }),
                         nullptr);
        g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), slot.get());
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                         nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ctx);
        g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), slot.get());
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), ctx);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), ctx);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), ctx);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), ctx);
        g_signal_connect(view, "drag-data-get", G_CALLBACK(on_drag_out_data_get), slot.get());
        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), ctx);
        g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), ctx);
        if (config.label == kRegionOverlayWindow) {
            g_signal_connect(window, "key-press-event", G_CALLBACK(on_overlay_key), ctx);
            g_signal_connect(window, "hide", G_CALLBACK(on_overlay_hidden), slot.get());
        }

        std::string uri = std::string(kPageOrigin) + config.page;
        webkit_web_view_load_uri(view, uri.c_str());
        gtk_widget_show(GTK_WIDGET(view));
        if (config.visible) {
            gtk_window_present(GTK_WINDOW(window));
        } else {
            // Hidden windows get their X window now, so placing them before the first show works.
            gtk_widget_realize(window);
        }
        slots_.emplace(config.label, std::move(slot));
    }
    if (options_.automation_hook) options_.automation_hook(context_, slots_.at("main")->view);
}

AppWindow* WebShell::find(std::string_view label) {
    auto found = slots_.find(label);
    return found == slots_.end() ? nullptr : found->second->window.get();
}

void WebShell::deliver(Slot& slot, const std::string& script) {
    webkit_web_view_evaluate_javascript(slot.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

Status WebShell::emit_all(std::string_view event, const std::string& payload_json) {
    std::string script = event_script(dump_compact(Json(std::string(event))), payload_json);
    if (!main_thread_.post([this, script] {
            for (auto& [label, slot] : slots_) deliver(*slot, script);
        })) {
        return AppError::message("the windows are gone");
    }
    return {};
}

Status WebShell::emit_to(std::string_view window_label, std::string_view event,
                         const std::string& payload_json) {
    auto found = slots_.find(window_label);
    if (found == slots_.end()) return AppError::message("no window " + std::string(window_label));
    Slot* slot = found->second.get();
    std::string script = event_script(dump_compact(Json(std::string(event))), payload_json);
    if (!main_thread_.post([this, slot, script] { deliver(*slot, script); })) {
        return AppError::message("the windows are gone");
    }
    return {};
}

Status WebShell::window_operation(std::string_view window, std::string_view operation) {
    auto found = slots_.find(window);
    if (found == slots_.end()) return AppError::message("no window " + std::string(window));
    Slot* slot = found->second.get();
    std::string op(operation);
    auto done = run_on_main(main_thread_, [slot, op]() -> Status {
        GtkWidget* widget = slot->window->widget();
        if (op == "minimize") {
            slot->window->minimize_now();
        } else if (op == "hide") {
            gtk_widget_hide(widget);
        } else if (op == "toggleMaximize") {
            slot->window->toggle_maximize_now();
        } else if (op == "startDragging") {
            GdkEvent* press = slot->last_button_press;
            if (press == nullptr) return AppError::message("no mouse button is held");
            gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<gint>(press->button.button),
                                       static_cast<gint>(press->button.x_root),
                                       static_cast<gint>(press->button.y_root), press->button.time);
        } else {
            return AppError::message("unknown window operation " + op);
        }
        return {};
    });
    if (!done) return AppError::message("the windows are gone");
    return *done;
}

Status WebShell::start_drag_out(std::string_view window, std::vector<std::string> paths) {
    auto found = slots_.find(window);
    if (found == slots_.end()) return AppError::message("no window " + std::string(window));
    Slot* slot = found->second.get();
    auto done = run_on_main(main_thread_, [slot, paths = std::move(paths)]() -> Status {
        GdkEvent* press = slot->last_button_press;
        if (press == nullptr) return AppError::message("no mouse button is held");
        slot->drag_out_uris.clear();
        for (const std::string& path : paths) {
            gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
            if (uri == nullptr) continue;
            slot->drag_out_uris.emplace_back(uri);
            g_free(uri);
        }
        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(targets, 0);
        gtk_drag_begin_with_coordinates(GTK_WIDGET(slot->view), targets, GDK_ACTION_COPY,
                                        static_cast<gint>(press->button.button), press, -1, -1);
        gtk_target_list_unref(targets);
        return {};
    });
    if (!done) return AppError::message("the windows are gone");
    return *done;
}

}  // namespace zorvo
