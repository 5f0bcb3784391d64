#include "http/curl_http_client.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "core/log.h"
#include "http/call_failure.h"
#include "http/stall_watch.h"

namespace zorvo {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    if (host.substr(0, 4) != "127.") return false;
    for (char c : host) {
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The connection, name and TLS-session caches shared by the requests of one client instance.
class SharedCache {
  public:
    SharedCache() : share_(curl_share_init()) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~SharedCache() { curl_share_cleanup(share_); }
    SharedCache(const SharedCache&) = delete;
    SharedCache& operator=(const SharedCache&) = delete;

    CURLSH* handle() const { return share_; }

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedCache*>(self)->mutexes_[data % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedCache*>(self)->mutexes_[data % kLocks].unlock();
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* share_;
    std::array<std::mutex, kLocks> mutexes_;
};

struct Transfer {
    explicit Transfer(StallWatch watch) : watch(std::move(watch)) {}

    RequestBody* body = nullptr;
    std::optional<AppError> body_error;
    std::string answer;
    uint64_t max_answer_bytes = 0;
    bool answer_too_large = false;
    int attempts = 0;
    StallWatch watch;
    // The head of the final answer began to arrive.
    bool answer_began = false;
    bool stalled = false;
};

// libcurl sends a request again on a new connection when a kept one closes before any answer
// came, and again, on whichever connection it finds. Whether a request goes out again, and on
// which connection, is the client's own choice (perform), so only libcurl's first attempt may.
int first_attempt_only(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    return ++transfer->attempts == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Ends a transfer that stalled or ran past its limit (StallWatch).
int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->watch.moving(static_cast<uint64_t>(sent), static_cast<uint64_t>(received),
                               transfer->answer_began, StallWatch::Clock::now())) {
        return 0;
    }
    transfer->stalled = true;
    return 1;
}

// Notes when the head of the final answer begins: from then on the answer is coming, even before
// a byte of its body. An interim head ("100 Continue") is no answer.
size_t note_head(char* line, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view text(line, size * count);
    if (text.substr(0, 5) == "HTTP/") {
        const size_t space = text.find(' ');
        if (space != std::string_view::npos && space + 1 < text.size() && text[space + 1] != '1') {
            transfer->answer_began = true;
        }
    }
    return size * count;
}

// What went wrong with a transfer, in the program's words, from libcurl's result and the
// system's error; libcurl's own text only for what a user should never meet (a malformed address,
// a feature this libcurl lacks).
std::string failure_words(CURLcode code, long system_error, const char* library_text) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "the server's address could not be found";
        case CURLE_COULDNT_CONNECT:
            return "the server could not be reached";
        case CURLE_OPERATION_TIMEDOUT:
            return "the connection to the server timed out";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "the server's certificate could not be verified";
        case CURLE_SSL_CONNECT_ERROR:
            return "a secure connection to the server could not be made";
        case CURLE_GOT_NOTHING:
            return "the server closed the connection before answering";
        case CURLE_WEIRD_SERVER_REPLY:
            return "the server's answer was not HTTP";
        case CURLE_PARTIAL_FILE:
            return "the server closed the connection before the answer was complete";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            if (system_error == ECONNRESET) return "the connection to the server was reset";
            if (system_error == EPIPE) return "the server closed the connection before answering";
            return "the connection to the server broke off";
        default:
            return library_text;
    }
}

// The failure of a call that got no answer. One that may change something says whether it may
// have gone through, which it may once the whole request went out.
AppError unanswered(const HttpRequest& request, const std::string& what_happened, bool sent_whole) {
    return call_failure(request, what_happened,
                        sent_whole ? Delivery::MayHaveGoneThrough : Delivery::DidNotGoThrough);
}

size_t read_body(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    auto read = transfer->body->read(buffer, size * count);
    if (!read) {
        transfer->body_error = read.error();
        return CURL_READFUNC_ABORT;
    }
    return *read;
}

int seek_body(void* user, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET || !transfer->body->rewind()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    return CURL_SEEKFUNC_OK;
}

size_t write_answer(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer->answer.size() + bytes > transfer->max_answer_bytes) {
        transfer->answer_too_large = true;
        return 0;
    }
    transfer->answer.append(data, bytes);
    return bytes;
}

using HeaderLines = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderLines header_lines(const HeaderList& headers) {
    struct curl_slist* lines = nullptr;
    for (const auto& [name, value] : headers) {
        // "name;" is libcurl's way to send a header with an empty value ("name:" removes it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        lines = curl_slist_append(lines, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    lines = curl_slist_append(lines, "Expect:");
    return HeaderLines(lines, curl_slist_free_all);
}

// One answer, and where its redirect points (empty when it is none).
struct Exchange {
    HttpResponse response;
    std::string redirect_url;
};

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

    // A call without a whole answer is logged here, once, by its method and the address it
    // failed at: the words its caller shows may name neither. The headers stay out: they may
    // hold the API key. A status answer is the caller's to judge, and to log.
    Result<HttpResponse> send(const HttpRequest& request) override {
        std::string url = request.url;
        auto answer = follow(request, url);
        const std::string call = "[http] " + request.method + " " + url;
        if (!answer) {
            log_line(call + " failed: " + answer.error().text());
        } else if (!answer->body_failure.empty()) {
            log_line(call + " answered " + std::to_string(answer->status) +
                     " but its body broke off: " + answer->body_failure);
        }
        return answer;
    }

  private:
    enum class Connection { AnyOpen, New };

    // The answer to `request`, following the redirects the options allow; `url` ends as the
    // address last asked.
    Result<HttpResponse> follow(const HttpRequest& request, std::string& url) {
        const bool may_follow =
            options_.max_redirects > 0 && !request.body && is_safe_method(request.method);
        for (int redirects = 0;; ++redirects) {
            if (!is_allowed_http_url(url, options_.allow_loopback_http)) {
                return AppError::http(
                    "refusing " + url + ": only https:// addresses" +
                    (options_.allow_loopback_http ? " (or http:// to this computer)" : "") +
                    " are allowed");
            }
            // A redirected request goes without the caller's headers: they were meant for the
            // first server.
            auto exchange = perform(request, url, redirects == 0 ? request.headers : HeaderList{},
                                    Connection::AnyOpen);
            if (!exchange) return exchange.error();
            long status = exchange->response.status;
            if (!may_follow || status < 300 || status > 399 || exchange->redirect_url.empty()) {
                return std::move(exchange->response);
            }
            if (redirects == options_.max_redirects) {
                return AppError::http("too many redirects from " + request.url);
            }
            url = std::move(exchange->redirect_url);
        }
    }

    Result<Exchange> perform(const HttpRequest& request, const std::string& url,
                             const HeaderList& headers, Connection connection) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 curl_easy_cleanup);
        if (!easy) return AppError::http("could not start an HTTP request");
        CURL* curl = easy.get();
        char error_text[CURL_ERROR_SIZE] = {};
        const uint64_t body_size = request.body ? request.body->size() : 0;
        Transfer transfer(StallWatch(options_, body_size, StallWatch::Clock::now()));
        transfer.max_answer_bytes = request.max_answer_bytes;

        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(curl, CURLOPT_SHARE, cache_.handle());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR,
                         options_.allow_loopback_http ? "http,https" : "https");
        // Redirects are followed above, where every address is checked.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, options_.path_as_written ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &first_attempt_only);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
        // A kept connection may have been closed by the server meanwhile, and a call that may
        // change something cannot be sent again: it gets a connection of its own.
        if (connection == Connection::New || !is_safe_method(request.method)) {
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        }
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.ca_file.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
        // libcurl's own limits can neither tell the wait for the answer from a stall, nor say
        // which of them ended a call.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watch_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &note_head);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.max_answer_bytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_answer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        HeaderLines lines = header_lines(headers);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());

        if (request.body) {
            transfer.body = request.body.get();
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &read_body);
            curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &seek_body);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
        }
        if (request.method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET" && request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method == "POST" && !request.body) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        }

        CURLcode code = curl_easy_perform(curl);
        if (transfer.body_error) return *transfer.body_error;
        if (transfer.attempts > 1) {
            // The kept connection had been closed by the server meanwhile: a call that changes
            // nothing goes out once more, on a connection of its own.
            if (connection == Connection::AnyOpen && is_safe_method(request.method) &&
                (!request.body || request.body->rewind())) {
                return perform(request, url, headers, Connection::New);
            }
            return unanswered(request, failure_words(CURLE_GOT_NOTHING, 0, ""), true);
        }
        Exchange exchange;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
        if (transfer.answer_too_large || code == CURLE_FILESIZE_EXCEEDED) {
            exchange.response.body_too_large = true;
            return exchange;
        }
        if (code != CURLE_OK) {
            long system_error = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &system_error);
            std::string text =
                transfer.stalled
                    ? transfer.watch.what_happened()
                    : failure_words(code, system_error,
                                    error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
            // A body that could not be read to its end counts as empty when the head arrived.
            if (exchange.response.status != 0 &&
                (code == CURLE_WRITE_ERROR || code == CURLE_RECV_ERROR ||
                 code == CURLE_PARTIAL_FILE)) {
                exchange.response.body_failure = text;
                return exchange;
            }
            curl_off_t body_sent = 0;
            curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &body_sent);
            const bool sent_whole =
                transfer.attempts > 0 && static_cast<uint64_t>(body_sent) == body_size;
            return unanswered(request, text, sent_whole);
        }
        exchange.response.body = std::move(transfer.answer);
        char* location = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr) {
            exchange.redirect_url = location;
        }
        return exchange;
    }

    HttpClientOptions options_;
    SharedCache cache_;
};

}  // namespace

bool is_allowed_http_url(std::string_view url, bool allow_loopback_http) {
    global_init_once();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return false;
    std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    bool allowed = false;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string_view s(scheme);
        allowed = s == "https" || (s == "http" && allow_loopback_http && is_loopback_host(host));
    }
    curl_free(scheme);
    curl_free(host);
    return allowed;
}

std::shared_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options) {
    global_init_once();
    return std::make_shared<CurlHttpClient>(options);
}

CurlHttpClientFactory::CurlHttpClientFactory(HttpClientOptions options)
    : options_(std::move(options)) {}

std::shared_ptr<HttpClient> CurlHttpClientFactory::create() {
    return make_curl_http_client(options_);
}

}  // namespace zorvo
