#include "shell/page_permissions.h"

#include "core/ascii_text.h"
#include "platform/web_page_host.h"
#include "platform/windows.h"

namespace zorvo {

namespace {

using NameSet = std::set<std::string, std::less<>>;

const NameSet& main_commands() {
    // Every command the main page's command module offers; the region selector's own four and
    // the three no page calls (start_buffer, stop_buffer, check_screen_permission) stay out.
    static const NameSet names = {
        "get_settings",
        "take_settings_notice",
        "take_file_notices",
        "set_settings",
        "set_hotkey_capture",
        "export_clip",
        "prepare_preview",
        "list_local_files",
        "open_local_file",
        "reveal_in_finder",
        "delete_local_file",
        "upload_local_file",
        "local_thumbnail",
        "start_recording",
        "stop_recording",
        "discard_clip",
        "save_clip",
        "take_screenshot",
        "request_screen_permission",
        "open_region_overlay",
        "get_auth_status",
        "save_key",
        "clear_key",
        "set_theme",
        "upload_file",
        "list_gallery",
        "get_post",
        "edit_upload",
        "delete_post",
        "delete_upload",
        "get_usage_history",
        // The preferences page's update check and install.
        "updater_check",
        "updater_download_and_install",
        "updater_installed_by_package",
        "process_restart",
    };
    return names;
}

}  // namespace

const NameSet& commands_allowed_for(std::string_view window) {
    static const NameSet none;
    static const NameSet region = {"region_freeze", "region_monitors", "region_selected",
                                   "close_region_overlay"};
    static const NameSet hud = {"stop_recording", "save_clip"};
    if (window == kMainWindow) return main_commands();
    if (window == kRegionOverlayWindow) return region;
    if (window == kHudWindow) return hud;
    return none;  // the capture toast calls no command
}

bool window_may_call(std::string_view window, std::string_view command) {
    return commands_allowed_for(window).contains(command);
}

bool window_may_use(std::string_view window, std::string_view operation) {
    if (window == kMainWindow) {
        static const NameSet ops = {"minimize", "hide",    "startDragging", "toggleMaximize",
                                    "openUrl",  "dragOut", "copyPicture",   "copyPath"};
        return ops.contains(operation);
    }
    if (window == kCapturePreviewWindow) return operation == "hide";
    return false;
}

bool is_own_page_uri(std::string_view uri) {
    std::string prefix = std::string(kPageOrigin) + "/";
    return uri.starts_with(prefix);
}

std::string not_allowed_text(std::string_view window, std::string_view name) {
    return "The " + std::string(window) + " window may not call " + std::string(name);
}

bool url_may_be_opened(std::string_view url) {
    // Control characters and blanks have no place in an address handed to another program.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme = ascii_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        // A host must follow; "https:foo" or a bare scheme is no web address.
        return rest.starts_with("//") && rest.size() > 2;
    }
    if (scheme == "mailto" || scheme == "tel") return !rest.empty();
    return false;
}

std::string url_not_allowed_text(std::string_view url) {
    return "Not allowed to open url " + std::string(url);
}

}  // namespace zorvo
