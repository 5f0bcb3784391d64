#pragma once

#include <memory>
#include <string>

namespace zorvo {

// Asks the image server whether it has a picture, with a HEAD request.
class ImageProbe {
  public:
    virtual ~ImageProbe() = default;
    // True only for an answer from 200 to 299; a failed request, a redirect or a URL that cannot
    // be formed count as not available.
    virtual bool available(const std::string& url) = 0;
};

// A probe on an HTTP client of its own: no key header, certificate checks on, no redirects
// followed, bounded by connect and total timeouts.
std::unique_ptr<ImageProbe> make_curl_image_probe();

}  // namespace zorvo
