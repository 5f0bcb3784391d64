#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "http/http_client.h"
#include "upload/secret_box.h"

namespace zorvo {

// What the upload client needs besides the application handle: the service's address, the
// factory of HTTP client instances and the protection of the key file. Built once by start-up.
struct TavixContext {
    // An origin without a trailing slash, such as "https://api.tavix.example".
    std::string api_base_url;
    HttpClientFactory& http;
    KeyProtector& keys;
    // Called on the command's task after a sign-in check has stored the account (Discord
    // presence refreshes its buttons from it); may be empty.
    std::function<void()> on_account_checked;
};

}  // namespace zorvo
