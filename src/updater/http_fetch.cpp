#include "updater/http_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zorvo {

namespace {

struct Sink {
    std::string body;
    uint64_t max_bytes;
    bool too_big = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body.size() + n > sink->max_bytes) {
        sink->too_big = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool fetchable_url(std::string_view url, const FetchPolicy& policy) {
    if (starts_with(url, "https://")) return true;
    return policy.allow_loopback_http && starts_with(url, "http://127.0.0.1:");
}

Result<std::string> http_get(std::string_view url, const FetchPolicy& policy) {
    if (!fetchable_url(url, policy)) {
        return AppError::message("refusing to download from " + std::string(url) +
                                 ": only https addresses are allowed");
    }
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return AppError::io("cannot start a download");
    Sink sink{{}, policy.max_bytes};
    std::string address(url);
    const char* protocols = policy.allow_loopback_http ? "https,http" : "https";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!policy.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, policy.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    // A stalled transfer (under 1 KB/s for a minute) is given up rather than hanging the install.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(policy.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(c);
    if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
        return AppError::message("the download from " + address + " is larger than allowed");
    }
    if (rc != CURLE_OK) {
        return AppError::http("download from " + address + " failed: " + curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return AppError::http("download from " + address + " failed with status " +
                              std::to_string(status));
    }
    return std::move(sink.body);
}

}  // namespace zorvo
