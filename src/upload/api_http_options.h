#pragma once

#include "http/http_client_options.h"

namespace zorvo {

// How the upload client talks to the API: https (or plain http to a local stand-in on this
// computer, so the key never crosses a network in the clear), no redirects followed (a 3xx is read
// like any other answer), paths sent as written, and no cap on the total time so a large upload on
// a slow line still finishes; only a stalled transfer ends. The answer to a large upload is
// awaited longer, by the upload's size.
HttpClientOptions api_http_options();

}  // namespace zorvo
