#include "upload/api_base_url.h"

namespace zorvo {

namespace {

// Kept in a section of its own, so the address a program file was built with can be read from
// the file itself (readelf -p .zorvo_api_base_url), as the package's checks do.
[[gnu::used, gnu::section(".zorvo_api_base_url")]] const char kApiBaseUrl[] = ZORVO_API_BASE_URL;

}  // namespace

std::string api_base_url() {
    return kApiBaseUrl;
}

}  // namespace zorvo
