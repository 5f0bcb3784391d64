#include "discord/image_probe.h"
#include "http/curl_http_client.h"

namespace zorvo {
namespace {

class HttpImageProbe final : public ImageProbe {
  public:
    explicit HttpImageProbe(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

    bool available(const std::string& url) override {
        auto answer = client_->send(HttpRequest{"HEAD", url, {}, nullptr});
        return answer && answer->status >= 200 && answer->status <= 299;
    }

  private:
    std::shared_ptr<HttpClient> client_;
};

}  // namespace

HttpClientOptions image_probe_http_options() {
    HttpClientOptions options;
    options.allow_loopback_http = true;
    options.max_redirects = 0;
    options.connect_timeout = std::chrono::milliseconds(10'000);
    // A HEAD's answer is a head alone: one not come within 15 s is not coming, and the presence
    // does without the picture.
    options.total_timeout = std::chrono::seconds(15);
    return options;
}

std::unique_ptr<ImageProbe> make_http_image_probe(std::shared_ptr<HttpClient> client) {
    return std::make_unique<HttpImageProbe>(std::move(client));
}

std::unique_ptr<ImageProbe> make_curl_image_probe() {
    return make_http_image_probe(make_curl_http_client(image_probe_http_options()));
}

}  // namespace zorvo
