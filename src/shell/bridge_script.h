#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// The script that defines window.__zorvoNative in a window's pages before any page script runs.
std::string bridge_script(std::string_view window_label);

// The script that delivers one event to a page; both arguments are JSON texts.
std::string event_script(std::string_view event_json, std::string_view payload_json);

}  // namespace zorvo
