#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// The script that defines window.__zorvoNative in a window's pages before any page script runs.
// `media_url_base` is where mediaUrl(path) points (media_http.h); empty when there is no media
// server, and mediaUrl then falls back to the asset scheme.
std::string bridge_script(std::string_view window_label, std::string_view media_url_base = {});

// The script that delivers one event to a page; both arguments are JSON texts.
std::string event_script(std::string_view event_json, std::string_view payload_json);

}  // namespace zorvo
