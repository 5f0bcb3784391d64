#include "shell/shell_page_host.h"

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/app_setup.h"
#include "app/hotkeys.h"
#include "capture/region_selection.h"
#include "core/log.h"
#include "platform/windows.h"
#include "shell/asset_protocol.h"
#include "shell/bridge_router.h"
#include "shell/bridge_script.h"
#include "shell/media_http.h"
#include "shell/page_permissions.h"
#include "shell/window_config.h"

namespace zorvo {

namespace {

std::string subfolder_or_empty(AppHandle& app, const std::string& name) {
    auto folder = local_app_subfolder(app, name);
    return folder ? folder->string() : std::string();
}

}  // namespace

const std::vector<WindowConfig>& ShellPageHost::windows() {
    return window_configs();
}

// Browser storage (the main page's theme) persists in the local data folder.
std::string ShellPageHost::storage_folder() {
    return subfolder_or_empty(app_, "webview");
}

std::string ShellPageHost::cache_folder() {
    return subfolder_or_empty(app_, "webview-cache");
}

std::string ShellPageHost::bridge_script(std::string_view window, std::string_view media_url_base) {
    return zorvo::bridge_script(window, media_url_base);
}

std::string_view ShellPageHost::event_function_body() {
    return zorvo::event_function_body();
}

Result<WebResponse> ShellPageHost::answer_page(std::string_view path) {
    if (!page_table_has(pages_, path) && path != "/") {
        // Missing scripts would otherwise hide behind the main page's HTML.
        log_line("[pages] no embedded file " + std::string(path) +
                 "; answering with the main page");
    }
    return answer_page_request(pages_, path);
}

AssetAnswer ShellPageHost::answer_asset(std::string_view path, std::string_view range_header) {
    return answer_asset_request(asset_scope(app_), path, range_header);
}

MediaHttpAnswer ShellPageHost::answer_media(std::string_view token, std::string_view request_head) {
    // The scope is read again for every request, so folder changes apply at once.
    return answer_media_http(asset_scope(app_), token, request_head);
}

bool ShellPageHost::is_own_page(std::string_view uri) {
    return is_own_page_uri(uri);
}

void ShellPageHost::open_link(std::string_view uri) {
    if (url_may_be_opened(uri)) (void)app_.opener.open_url(uri);
}

void ShellPageHost::on_bridge_message(BridgeWindowOps& ops, std::string_view window,
                                      std::string_view page_uri, std::string_view message_json,
                                      std::function<void(BridgeReply)> reply) {
    handle_bridge_message(app_, commands_, ops, window, page_uri, message_json, std::move(reply));
}

// A reloaded preferences page cannot leave shortcut capture any more; do it for it.
void ShellPageHost::on_page_committed(std::string_view window) {
    if (window == kMainWindow) end_hotkey_capture(app_);
}

bool ShellPageHost::on_close_requested(std::string_view window) {
    return on_main_window_event(app_, window, WindowEvent::CloseRequested);
}

void ShellPageHost::on_focus_gained(std::string_view window) {
    on_main_window_event(app_, window, WindowEvent::FocusGained);
}

// The region overlay holds the focus over every screen: Escape must get the user out even when its
// page hangs, so the selector is closed the way the page would have closed it.
void ShellPageHost::on_escape_unanswered(std::string_view window) {
    if (window == kRegionOverlayWindow) (void)close_region_overlay(app_);
}

}  // namespace zorvo
