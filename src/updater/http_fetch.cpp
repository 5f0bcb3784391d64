#include "updater/http_fetch.h"

namespace zorvo {

namespace {

// A download is given a minute for its exchange, and the time the largest answer it takes needs at
// 64 KiB/s: a real package, far smaller than its policy's largest, comes whole over a link of a
// few KiB/s, and a server that keeps one moving without end lets the install go all the same.
constexpr std::chrono::seconds kExchange{60};
constexpr uint64_t kSlowDownloadBytesPerSecond = 64 << 10;

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

HttpClientOptions fetch_http_options(const FetchPolicy& policy) {
    HttpClientOptions options;
    options.allow_loopback_http = policy.allow_loopback_http;
    options.max_redirects = 5;
    options.connect_timeout = std::chrono::seconds(20);
    options.low_speed_bytes = 1024;
    options.low_speed_window = std::chrono::seconds(60);
    options.total_timeout =
        kExchange + std::chrono::seconds(policy.max_bytes / kSlowDownloadBytesPerSecond);
    options.ca_file = policy.ca_file;
    return options;
}

bool fetchable_url(std::string_view url, const FetchPolicy& policy) {
    if (starts_with(url, "https://")) return true;
    return policy.allow_loopback_http && starts_with(url, "http://127.0.0.1:");
}

Result<std::string> http_get(HttpClient& client, std::string_view url, const FetchPolicy& policy) {
    std::string address(url);
    if (!fetchable_url(url, policy)) {
        return AppError::message("refusing to download from " + address +
                                 ": only https addresses are allowed");
    }
    HttpRequest request{"GET", address, {}, nullptr};
    request.max_answer_bytes = policy.max_bytes;
    auto answer = client.send(request);
    if (!answer) {
        return AppError::http("download from " + address + " failed: " + answer.error().text());
    }
    if (answer->body_too_large) {
        return AppError::message("the download from " + address + " is larger than allowed");
    }
    if (!answer->body_failure.empty()) {
        return AppError::http("download from " + address + " failed: " + answer->body_failure);
    }
    if (answer->status < 200 || answer->status > 299) {
        return AppError::http("download from " + address + " failed with status " +
                              std::to_string(answer->status));
    }
    return std::move(answer->body);
}

}  // namespace zorvo
