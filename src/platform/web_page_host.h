#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/web_response.h"
#include "platform/window_config.h"

namespace zorvo {

// The schemes the windows' web views serve: the program's own pages and the local files the
// pages may read.
inline constexpr std::string_view kPageScheme = "zorvo";
inline constexpr std::string_view kPageOrigin = "zorvo://localhost";
inline constexpr std::string_view kAssetScheme = "zorvo-asset";

// The window operations a page may ask for through the bridge, carried out by the shell.
class BridgeWindowOps {
  public:
    virtual ~BridgeWindowOps() = default;
    // "minimize", "hide", "startDragging", "toggleMaximize" on the window itself.
    virtual Status window_operation(std::string_view window, std::string_view operation) = 0;
    // Starts dragging the (already confined) files out of the window.
    virtual Status start_drag_out(std::string_view window, std::vector<std::string> paths) = 0;
    // Puts a picture file's bytes on the clipboard as they are, under the picture's media type.
    virtual Status offer_picture(std::string bytes, std::string media_type) = 0;
    // Puts an (already confined) file's path on the clipboard so that a paste names that file: as
    // the file's URI, the way file managers offer files, and as text where the text is the path.
    virtual Status offer_path(std::string path) = 0;
};

// The answer to one bridge message: the JSON result, or the text the page's promise rejects with.
struct BridgeReply {
    bool ok = false;
    std::string json;     // when ok
    std::string message;  // when not
};

// What the windows' web views ask of the program: which windows to make, the pages and files
// they serve, the bridge's messages and the windows' events. The desktop's web view host calls
// it; the shell answers it, so the host knows nothing of commands, settings or folders.
class WebPageHost {
  public:
    virtual ~WebPageHost() = default;

    // The windows to make at start-up, in creation order.
    virtual const std::vector<WindowConfig>& windows() = 0;
    // Where the web views keep their storage and their cache; empty when there is no such folder.
    virtual std::string storage_folder() = 0;
    virtual std::string cache_folder() = 0;

    // The script defining the bridge in a window's pages, and the body of the function
    // delivering an event, called with the string arguments `event` (its name) and `payload`
    // (its payload as JSON text).
    virtual std::string bridge_script(std::string_view window, std::string_view media_url_base) = 0;
    virtual std::string_view event_function_body() = 0;

    // The answer for a path of the page scheme.
    virtual Result<WebResponse> answer_page(std::string_view path) = 0;
    // The answer for a path of the asset scheme with the request's Range header.
    virtual AssetAnswer answer_asset(std::string_view path, std::string_view range_header) = 0;
    // The answer for a request head of the loopback media server whose URLs carry `token`.
    virtual MediaHttpAnswer answer_media(std::string_view token, std::string_view request_head) = 0;

    // True for an address of a page the program serves itself.
    virtual bool is_own_page(std::string_view uri) = 0;
    // A link the user followed out of the program's pages: handed to the desktop when allowed.
    virtual void open_link(std::string_view uri) = 0;
    // One message of a window's bridge; reply runs exactly once, possibly later and on another
    // thread.
    virtual void on_bridge_message(BridgeWindowOps& ops, std::string_view window,
                                   std::string_view page_uri, std::string_view message_json,
                                   std::function<void(BridgeReply)> reply) = 0;

    // The window's page started loading again (a reload).
    virtual void on_page_committed(std::string_view window) = 0;
    // The user asked to close the window; true when the close must be prevented (else it hides).
    virtual bool on_close_requested(std::string_view window) = 0;
    virtual void on_focus_gained(std::string_view window) = 0;
    // Escape was pressed on the window and its page did not close the window in time.
    virtual void on_escape_unanswered(std::string_view window) = 0;
};

}  // namespace zorvo
