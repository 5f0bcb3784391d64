#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "upload/http_client.h"

namespace zorvo {

// Time limits of every request. A transfer that moves less than `low_speed_bytes` a second for
// `low_speed_window` ends with an error, so a stalled server cannot keep a job or a command
// waiting forever; there is no cap on the total time, so a large upload on a slow line still
// finishes.
struct TransferLimits {
    std::chrono::milliseconds connect_timeout{15000};
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_window{60};
};

// True for "https://" URLs, and for "http://" ones whose host is a loopback address (a local
// test server): the API key never travels in the clear over a network.
bool is_allowed_api_url(std::string_view url);

// libcurl clients: certificate and host checks always on, redirects never followed (a 3xx is
// read like any other answer), dot segments sent as written, one shared connection cache per
// client instance.
class CurlHttpClientFactory final : public HttpClientFactory {
  public:
    explicit CurlHttpClientFactory(TransferLimits limits = {});
    std::shared_ptr<HttpClient> create() override;

  private:
    TransferLimits limits_;
};

}  // namespace zorvo
