#include "platform/linux/web_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/log.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_path_clipboard.h"
#include "platform/linux/uri_schemes.h"
#include "platform/linux/web_drag_and_drop.h"
#include "platform/linux/web_page_policy.h"
#include "platform/linux/web_script_bridge.h"
#include "platform/linux/web_window.h"
#include "platform/linux/web_window_builder.h"
#include "platform/linux/web_window_operations.h"
#include "platform/linux/web_window_signals.h"

namespace zorvo {

namespace {

// The event's name and payload go to the page as GVariant strings: valid UTF-8 without a NUL
// (GLib's own check of them), or the call would fail and the event be lost unseen.
Status check_event_text(std::string_view event, const std::string& payload_json) {
    if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
        !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
        return AppError::message("the event " + std::string(event) + " is not UTF-8");
    }
    return {};
}

// The pages' web process holds the four small pages in 60-75 MiB. Left alone, the engine's caches
// in it (style, fonts, resources, compiled scripts) grew by about 45 KiB with every screenshot and
// gave none of it back: the engine releases them only under memory pressure, and its own limit is
// sized for a browser (a share of the machine's memory). With this budget the engine measures the
// process every 10 s. Its light release (caches it rebuilds cheaply) starts at a third of the
// budget, below the pages' working size, so it runs at each measurement; past 85 % it also drops
// compiled scripts and collects in full. Over 100 screenshots that held the process at 71-74 MiB,
// for the same CPU time. A picture larger than the budget (a toast showing a screenshot of a very
// large desktop) costs a full release at each measurement while it is shown, nothing more: the
// engine never ends the process for its size.
constexpr unsigned kWebProcessMemoryLimitMiB = 100;
constexpr double kWebProcessLightReleaseShare = 0.33;
constexpr double kWebProcessFullReleaseShare = 0.85;
constexpr double kWebProcessMemoryPollSeconds = 10;

WebKitWebContext* new_context_with_memory_limit(WebKitWebsiteDataManager* data) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
    // Each share must stay below the next one at the moment it is set: the full release's first.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kWebProcessFullReleaseShare);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure,
                                                               kWebProcessLightReleaseShare);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kWebProcessMemoryPollSeconds);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

}  // namespace

WebShell::WebShell(MainThread& main_thread, WebShellOptions options)
    : main_thread_(main_thread), options_(std::move(options)) {}

WebShell::~WebShell() {
    windows_.clear();
    if (context_ != nullptr) g_object_unref(context_);
}

void WebShell::attach(WebPageHost& host) {
    host_ = &host;
    auto media = LoopbackMediaServer::start([&host](std::string_view token, std::string_view head) {
        return host.answer_media(token, head);
    });
    if (media) {
        media_ = std::move(*media);
    } else {
        log_line("[media] no loopback server for the pages' videos: " + fmt_error(media.error()));
    }
}

WebKitWebContext* WebShell::make_context() {
    std::string data_dir = host_->storage_folder();
    std::string cache_dir = host_->cache_folder();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
    WebKitWebContext* context = new_context_with_memory_limit(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_uri_schemes(context, *host_);
    if (!options_.web_extension_folder.empty()) {
        std::string origin = std::string(kPageScheme) + "://localhost/";
        webkit_web_context_set_web_extensions_directory(context,
                                                        options_.web_extension_folder.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            context, g_variant_new_string(origin.c_str()));
    }
    return context;
}

void WebShell::create_windows() {
    context_ = make_context();
    bool automated = static_cast<bool>(options_.automation_hook);
    WebKitWebView* first_view = nullptr;
    for (const WindowConfig& config : host_->windows()) {
        GtkWidget* toplevel = make_toplevel(config);
        WebKitUserContentManager* content =
            make_bridge_content(*host_, config.label, media_ ? media_->url_base() : "");
        WebKitWebView* view = make_web_view(context_, first_view, content, config, automated);
        g_object_unref(content);
        if (first_view == nullptr) first_view = view;
        gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));

        auto window = std::make_unique<WebWindow>(*host_, *this, *this, main_thread_);
        window->view = view;
        window->window =
            std::make_unique<GtkAppWindow>(main_thread_, config.label, toplevel, config.focus);
        connect_script_bridge(*window);
        connect_page_policy(*window);
        connect_window_signals(*window);
        connect_drag_and_drop(*window);

        std::string uri = std::string(kPageOrigin) + config.page;
        webkit_web_view_load_uri(view, uri.c_str());
        gtk_widget_show(GTK_WIDGET(view));
        if (config.visible) {
            gtk_window_present(GTK_WINDOW(toplevel));
        } else {
            // Hidden windows get their X window now, so placing them before the first show works.
            gtk_widget_realize(toplevel);
        }
        windows_.emplace(config.label, std::move(window));
    }
    if (options_.automation_hook) options_.automation_hook(context_, windows_.at("main")->view);
}

AppWindow* WebShell::find(std::string_view label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second->window.get();
}

void WebShell::deliver(WebWindow& window, const std::string& event,
                       const std::string& payload_json) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload",
                          g_variant_new_string(payload_json.c_str()));
    std::string_view body = host_->event_function_body();
    webkit_web_view_call_async_javascript_function(
        window.view, body.data(), static_cast<gssize>(body.size()),
        g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status WebShell::emit_all(std::string_view event, const std::string& payload_json) {
    if (Status checked = check_event_text(event, payload_json); !checked) return checked;
    if (!main_thread_.post([this, name = std::string(event), payload_json] {
            for (auto& [label, window] : windows_) deliver(*window, name, payload_json);
        })) {
        return AppError::message("the windows are gone");
    }
    return {};
}

Status WebShell::emit_to(std::string_view window_label, std::string_view event,
                         const std::string& payload_json) {
    auto found = windows_.find(window_label);
    if (found == windows_.end()) {
        return AppError::message("no window " + std::string(window_label));
    }
    WebWindow* window = found->second.get();
    if (Status checked = check_event_text(event, payload_json); !checked) return checked;
    if (!main_thread_.post([this, window, name = std::string(event), payload_json] {
            deliver(*window, name, payload_json);
        })) {
        return AppError::message("the windows are gone");
    }
    return {};
}

Status WebShell::window_operation(std::string_view window, std::string_view operation) {
    auto found = windows_.find(window);
    if (found == windows_.end()) return AppError::message("no window " + std::string(window));
    WebWindow* target = found->second.get();
    std::string op(operation);
    auto done = run_on_main(
        main_thread_, [target, op]() -> Status { return apply_window_operation(*target, op); });
    if (!done) return AppError::message("the windows are gone");
    return *done;
}

Status WebShell::start_drag_out(std::string_view window, std::vector<std::string> paths) {
    auto found = windows_.find(window);
    if (found == windows_.end()) return AppError::message("no window " + std::string(window));
    WebWindow* target = found->second.get();
    auto done = run_on_main(main_thread_, [target, paths = std::move(paths)]() -> Status {
        return begin_drag_out(*target, paths);
    });
    if (!done) return AppError::message("the windows are gone");
    return *done;
}

Status WebShell::offer_picture(std::string bytes, std::string media_type) {
    auto done = run_on_main(
        main_thread_, [bytes = std::move(bytes), media_type = std::move(media_type)]() mutable {
            return offer_on_clipboard(std::move(bytes), media_type);
        });
    if (!done) return AppError::message("the windows are gone");
    return *done;
}

Status WebShell::offer_path(std::string path) {
    auto done = run_on_main(main_thread_,
                            [path = std::move(path)] { return offer_path_on_clipboard(path); });
    if (!done) return AppError::message("the windows are gone");
    return *done;
}

}  // namespace zorvo
