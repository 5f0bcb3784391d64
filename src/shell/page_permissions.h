#pragma once

#include <set>
#include <string>
#include <string_view>

namespace zorvo {

// The program's commands a window's page may call: each window only what its page uses. Unknown
// windows may call nothing.
const std::set<std::string, std::less<>>& commands_allowed_for(std::string_view window);
bool window_may_call(std::string_view window, std::string_view command);

// The shell operations of the bridge: "minimize", "hide", "startDragging", "toggleMaximize",
// "openUrl", "dragOut".
bool window_may_use(std::string_view window, std::string_view operation);

// True for an address of a page the program serves itself (zorvo://localhost/...).
bool is_own_page_uri(std::string_view uri);

// The refusal text for a command or operation the window may not use.
std::string not_allowed_text(std::string_view window, std::string_view name);

// Whether openUrl may hand the address to the desktop: http, https, mailto and tel only.
bool url_may_be_opened(std::string_view url);
std::string url_not_allowed_text(std::string_view url);

}  // namespace zorvo
