#pragma once

#include <memory>
#include <string>

#include "http/http_client.h"
#include "http/http_client_options.h"

namespace zorvo {

// Asks the image server whether it has a picture, with a HEAD request.
class ImageProbe {
  public:
    virtual ~ImageProbe() = default;
    // True only for an answer from 200 to 299; a failed request, a redirect or a URL that cannot
    // be formed count as not available.
    virtual bool available(const std::string& url) = 0;
};

// How the probe talks to the image server: https (or plain http to a stand-in on this computer),
// no redirects followed, each request bounded by connect and total timeouts.
HttpClientOptions image_probe_http_options();

// A probe sending its requests through `client`, without any key header.
std::unique_ptr<ImageProbe> make_http_image_probe(std::shared_ptr<HttpClient> client);

// The probe on a libcurl client of its own, under image_probe_http_options(); its connection stays
// open between the requests of one check.
std::unique_ptr<ImageProbe> make_curl_image_probe();

}  // namespace zorvo
