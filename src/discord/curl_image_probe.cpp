/*
 * Checks whether an image URL answers with a 2xx status, using one libcurl easy handle per probe.
 * curl_global_init runs once per process however many probes are made. A probe whose handle failed
 * to initialise reports every URL as unavailable.
 */
#include <curl/curl.h>

#include <mutex>

#include "discord/image_probe.h"

namespace zorvo {
namespace {

class CurlImageProbe final : public ImageProbe {
  public:
    CurlImageProbe() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        handle_ = curl_easy_init();
    }
    ~CurlImageProbe() override {
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
    }
    CurlImageProbe(const CurlImageProbe&) = delete;
    CurlImageProbe& operator=(const CurlImageProbe&) = delete;

    bool available(const std::string& url) override {
        if (handle_ == nullptr) return false;
        // One handle for the whole check keeps its connection alive between the requests.
        curl_easy_reset(handle_);
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        // NOBODY makes this a HEAD request, so the image itself is never downloaded.
        curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
        // NOSIGNAL stops libcurl from using signals for its timeouts.
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        // Redirects are not followed and only http and https are allowed, so a 3xx answer counts
        // as unavailable.
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, 15'000L);
        // Any transport failure, either timeout included, counts as unavailable.
        if (curl_easy_perform(handle_) != CURLE_OK) return false;
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        return status >= 200 && status <= 299;
    }

  private:
    CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageProbe> make_curl_image_probe() {
    return std::make_unique<CurlImageProbe>();
}

}  // namespace zorvo
