#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "http/http_client.h"
#include "http/http_client_options.h"

namespace zorvo {

struct FetchPolicy {
    // Largest body accepted; a longer answer is refused while it arrives.
    uint64_t max_bytes = 1 << 20;
    // Plain http is accepted only for a loopback host, and only when this is set (tests).
    bool allow_loopback_http = false;
    // CA bundle to trust instead of the system's (tests); empty for the system's.
    std::string ca_file;
};

// The updater's client: https only (or loopback http under the policy), up to five redirects each
// to such an address, and a stalled download (under 1 KiB/s over a minute), or one that takes
// longer than the policy's largest answer needs at a slow link's rate, given up rather than
// hanging the install.
HttpClientOptions fetch_http_options(const FetchPolicy& policy);

// GET of an https address through `client`. A status other than 2xx is an error.
Result<std::string> http_get(HttpClient& client, std::string_view url, const FetchPolicy& policy);

// Whether the address may be fetched under the policy at all.
bool fetchable_url(std::string_view url, const FetchPolicy& policy);

}  // namespace zorvo
