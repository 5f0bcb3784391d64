#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zorvo {

struct AppHandle;
class CommandTable;

// The window operations a page may ask for through the bridge, carried out by the shell.
class BridgeWindowOps {
  public:
    virtual ~BridgeWindowOps() = default;
    // "minimize", "hide", "startDragging", "toggleMaximize" on the window itself.
    virtual Status window_operation(std::string_view window, std::string_view operation) = 0;
    // Starts dragging the (already confined) files out of the window.
    virtual Status start_drag_out(std::string_view window, std::vector<std::string> paths) = 0;
};

// The answer to one bridge message: the JSON result, or the text the page's promise rejects with.
struct BridgeReply {
    bool ok = false;
    std::string json;     // when ok
    std::string message;  // when not
};

// Handles one message of a page's bridge: {"kind": "invoke", "name", "args"}, {"kind": "window",
// "op"}, {"kind": "openUrl", "url"}, {"kind": "dragOut", "paths"}. Messages from a page the
// program does not serve, and calls the window may not make, are refused and change nothing.
// reply runs exactly once, possibly later and on another thread.
void handle_bridge_message(AppHandle& app, const CommandTable& table, BridgeWindowOps& ops,
                           std::string_view window, std::string_view page_uri,
                           std::string_view message_json, std::function<void(BridgeReply)> reply);

}  // namespace zorvo
