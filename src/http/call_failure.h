#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "http/http_client.h"

namespace zorvo {

// GET and HEAD change nothing at the server; every other method may.
bool is_safe_method(std::string_view method);

// Whether a call that failed may still have done what it asked for.
enum class Delivery { DidNotGoThrough, MayHaveGoneThrough };

// The failure of `request` as Http: `what_happened` and, for a call that may change something,
// whether it may have gone through, and then what to do before sending it again.
AppError call_failure(const HttpRequest& request, const std::string& what_happened,
                      Delivery delivery);

// The failure of a call answered with the error `status` and no words of the service's own (a
// proxy's error page, an empty body): the status in words, "the service's gateway timed out
// (504)", and, for a call that may change something, whether it may have gone through. A 5xx
// may come after the service acted (a gateway gave up waiting for it); a refusal (3xx, 4xx)
// comes before anything was done.
AppError status_failure(const HttpRequest& request, long status);

}  // namespace zorvo
