#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace zorvo {

class WebPageHost;

// Serves the host's pages under zorvo://localhost/ and its asset files under
// zorvo-asset://localhost/<percent-encoded path>, both only to the program's own pages.
void register_uri_schemes(WebKitWebContext* context, WebPageHost& host);

}  // namespace zorvo
