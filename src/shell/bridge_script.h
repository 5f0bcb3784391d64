#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// The script that defines window.__zorvoNative in a window's pages before any page script runs.
// `media_url_base` is where mediaUrl(path) points (media_http.h); empty when there is no media
// server, and mediaUrl then falls back to the asset scheme.
std::string bridge_script(std::string_view window_label, std::string_view media_url_base = {});

// The body of the function that delivers one event to a page, called with two string
// arguments: `event`, the event's name, and `payload`, its payload as JSON text. The body is the
// same text for every event, so the page's engine compiles it once: a script that carried the
// payload in its own text was a new program each time, and the engine kept the code of each in
// its cache (a few KiB an event, for the first thousands).
std::string_view event_function_body();

}  // namespace zorvo
