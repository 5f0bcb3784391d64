#pragma once

#include "http/http_client_options.h"

namespace zorvo {

// How the upload client talks to the API: https (or plain http to a local stand-in on this
// computer, so the key never crosses a network in the clear), no redirects followed (a 3xx is read
// like any other answer), paths sent as written. A stalled transfer ends, and so does a call past
// its limit: a minute for a small call, more for an upload by its size, so that a large upload on
// a slow line still finishes. The answer to a large upload is awaited longer, by its size too.
HttpClientOptions api_http_options();

}  // namespace zorvo
