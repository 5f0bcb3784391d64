/*
 * Builds one API call, sends it through the session's HttpClient and reads the answer under a
 * single rule. A bad header name or value becomes a pending error inside the ApiRequest, so the
 * builder methods chain without checks and send() reports the first failure before anything
 * reaches the client. Answers that are not 2xx all pass through answer_error, which maps 401/403
 * to an expired session and otherwise prefers the service's own words. A 2xx body is turned into
 * text with invalid UTF-8 replaced, then parsed: fetch_json takes any JSON, fetch_record also
 * refuses duplicate keys.
 */
#include "upload/api_request.h"

#include <cstdint>

#include "core/log.h"
#include "core/utf8.h"
#include "http/call_failure.h"

namespace zorvo {

namespace {

// Only 2xx counts; a 3xx goes to answer_error like any other status.
bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

bool is_sendable_header_value(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte kept, so CR and LF are refused and a value can never start
        // another header line; bytes 0x80 and above pass as they are.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

ApiRequest::ApiRequest(std::shared_ptr<HttpClient> client, std::string method, std::string url)
    : client_(std::move(client)) {
    request_.method = std::move(method);
    request_.url = std::move(url);
}

ApiRequest& ApiRequest::with_api_key(std::string_view key) {
    return with_header("tavix-key", key);
}

ApiRequest& ApiRequest::with_header(std::string_view name, std::string_view value) {
    // After the first refused header every later call is ignored, so send() reports that first
    // error and no later header is added.
    if (pending_) return *this;
    if (!is_header_name(name)) {
        pending_ = AppError::http("invalid HTTP header name");
    } else if (!is_sendable_header_value(value)) {
        // The value is never echoed: it may be the API key.
        pending_ = AppError::http("invalid HTTP header value for \"" + std::string(name) +
                                  "\": control characters such as line breaks are not allowed");
    } else {
        // Headers keep their order, and a name given twice is added twice, not replaced.
        request_.headers.emplace_back(std::string(name), std::string(value));
    }
    return *this;
}

ApiRequest& ApiRequest::with_body(std::shared_ptr<RequestBody> body) {
    request_.body = std::move(body);
    return *this;
}

ApiRequest& ApiRequest::with_words(CallWords words) {
    request_.words = std::move(words);
    return *this;
}

Result<HttpResponse> ApiRequest::send() const {
    // A pending header error is checked before the client, so the call stops before the client is
    // reached.
    if (pending_) return *pending_;
    if (!client_) return AppError::http("no HTTP client");
    return client_->send(request_);
}

Result<Json> ApiRequest::fetch_record() const {
    auto answer = send();
    if (!answer) return answer.error();
    // The same as fetch_json except that the 2xx step also refuses a key given twice.
    return read_api_record(request_, *answer);
}

Result<Json> ApiRequest::fetch_json() const {
    auto answer = send();
    if (!answer) return answer.error();
    return api_error_text(request_, *answer);
}

ApiRequest new_api_request(std::shared_ptr<HttpClient> client, std::string method,
                           std::string url) {
    return ApiRequest(std::move(client), std::move(method), std::move(url));
}

std::string read_response_text(const HttpResponse& response) {
    return lossy_utf8(response.body);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

AppError answer_error(const HttpRequest& request, const HttpResponse& response) {
    // The headers, which hold the key, are never logged.
    log_line("[upload] " + request.method + " " + request.url + " answered " +
             std::to_string(response.status));
    // Decided by status alone, before the body is read, so whatever the body says, these two
    // always mean an expired session.
    if (response.status == 401 || response.status == 403) return AppError::session_expired();
    std::string text = read_response_text(response);
    auto parsed = parse_json(text);
    if (parsed && parsed->value.is_object()) {
        const Json& object = parsed->value;
        // An "error" member decides even when it is no text: then the whole body becomes the
        // message and "message" is never looked at.
        if (auto error = object.find("error"); error != object.end()) {
            if (error->is_string()) return AppError::http(error->get<std::string>());
            return AppError::http(std::move(text));
        }
        if (auto message = object.find("message");
            message != object.end() && message->is_string()) {
            return AppError::http(message->get<std::string>());
        }
    }
    // No words of the service: a proxy's error page, an empty body.
    return status_failure(request, response.status);
}

Result<Json> api_error_text(const HttpRequest& request, const HttpResponse& response) {
    if (!is_success(response.status)) return answer_error(request, response);
    auto parsed = parse_json(read_response_text(response));
    // Only a 2xx body that does not parse fails here; arrays, numbers and other non-object values
    // pass.
    if (!parsed) return AppError::http(parsed.error().text());
    return std::move(parsed->value);
}

Result<Json> read_api_record(const HttpRequest& request, const HttpResponse& response) {
    if (!is_success(response.status)) return answer_error(request, response);
    auto parsed = parse_json(read_response_text(response));
    if (!parsed) return AppError::http(parsed.error().text());
    // Any reported duplicate fails the whole answer; the message names only the first entry of the
    // set.
    if (!parsed->duplicate_keys.empty()) {
        return AppError::http("duplicate key at " + *parsed->duplicate_keys.begin());
    }
    return std::move(parsed->value);
}

}  // namespace zorvo
