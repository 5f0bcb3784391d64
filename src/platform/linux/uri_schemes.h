#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace zorvo {

struct AppHandle;

// Serves the embedded pages under zorvo://localhost/ and the files of the asset scope under
// zorvo-asset://localhost/<percent-encoded path>, both only to the program's own pages.
void register_uri_schemes(WebKitWebContext* context, AppHandle& app);

}  // namespace zorvo
