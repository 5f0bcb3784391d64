#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/web_page_host.h"

namespace zorvo {

struct AppHandle;

// The largest picture copyPicture puts on the clipboard: the clipboard holds it in memory, and
// every program that pastes gets a copy.
inline constexpr uint64_t kMaxCopiedPictureBytes = uint64_t(256) << 20;
class CommandTable;

// Handles one message of a page's bridge: {"kind": "invoke", "name", "args"}, {"kind": "window",
// "op"}, {"kind": "openUrl", "url"}, {"kind": "dragOut", "paths"}. Messages from a page the
// program does not serve, and calls the window may not make, are refused and change nothing.
// reply runs exactly once, possibly later and on another thread.
void handle_bridge_message(AppHandle& app, const CommandTable& table, BridgeWindowOps& ops,
                           std::string_view window, std::string_view page_uri,
                           std::string_view message_json, std::function<void(BridgeReply)> reply);

}  // namespace zorvo
