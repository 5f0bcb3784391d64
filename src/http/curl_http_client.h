#pragma once

#include <memory>
#include <string_view>

#include "http/http_client.h"
#include "http/http_client_options.h"

namespace zorvo {

// True for "https://" URLs, and for "http://" ones whose host is a loopback address when
// `allow_loopback_http` is set: nothing travels in the clear over a network.
bool is_allowed_http_url(std::string_view url, bool allow_loopback_http);

// A libcurl client under `options`: certificate and host checks always on, protocols limited to
// https (and loopback http), one shared connection, name and TLS-session cache per instance.
std::shared_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options);

// Makes libcurl clients, all under the same options.
class CurlHttpClientFactory final : public HttpClientFactory {
  public:
    explicit CurlHttpClientFactory(HttpClientOptions options);
    std::shared_ptr<HttpClient> create() override;

  private:
    HttpClientOptions options_;
};

}  // namespace zorvo
