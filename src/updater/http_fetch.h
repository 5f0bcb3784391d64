#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

struct FetchPolicy {
    // Largest body accepted; a longer answer is refused while it arrives.
    uint64_t max_bytes = 1 << 20;
    // Plain http is accepted only for 127.0.0.1, and only when this is set (tests).
    bool allow_loopback_http = false;
    // CA bundle to trust instead of the system's (tests); empty for the system's.
    std::string ca_file;
};

// GET of an https address with certificate checks on. Redirects are followed only to https
// addresses (or loopback http under the policy). A status other than 2xx is an error.
Result<std::string> http_get(std::string_view url, const FetchPolicy& policy);

// Whether the address may be fetched under the policy at all.
bool fetchable_url(std::string_view url, const FetchPolicy& policy);

}  // namespace zorvo
