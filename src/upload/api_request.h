#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "http/http_client.h"

namespace zorvo {

// True when HTTP can carry the value as it is: no byte below 0x20 but tab, and no DEL.
bool is_sendable_header_value(std::string_view value);
// True for a non-empty token of RFC 9110 (letters, digits and !#$%&'*+-.^_`|~).
bool is_header_name(std::string_view name);

// A request under construction. It never fails on its own: a header that HTTP cannot carry is
// kept as a pending error that makes send() fail before anything goes out. The error names the
// header but never shows its value, which may be the API key.
class ApiRequest {
  public:
    ApiRequest(std::shared_ptr<HttpClient> client, std::string method, std::string url);

    ApiRequest& with_api_key(std::string_view key);
    ApiRequest& with_header(std::string_view name, std::string_view value);
    ApiRequest& with_body(std::shared_ptr<RequestBody> body);
    // How a failure without an answer names this call, when it may change something.
    ApiRequest& with_words(CallWords words);

    const HttpRequest& request() const { return request_; }
    Result<HttpResponse> send() const;
    // Sends the request and reads its answer as a record (read_api_record).
    Result<Json> fetch_record() const;
    // Sends the request and reads its answer as any JSON value (api_error_text).
    Result<Json> fetch_json() const;

  private:
    std::shared_ptr<HttpClient> client_;
    HttpRequest request_;
    std::optional<AppError> pending_;
};

ApiRequest new_api_request(std::shared_ptr<HttpClient> client, std::string method, std::string url);

// The bytes as text: invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The body as text: invalid UTF-8 sequences become U+FFFD.
std::string read_response_text(const HttpResponse& response);

// The reading rule for answers of `request` that are not 2xx: SessionExpired for 401 and 403,
// else Http with the service's own words: its "error" text (the whole body when that member is
// no text) or its "message" text. A body without them (a proxy's error page, an empty body) is
// told by its status in words, with whether the call may have gone through (status_failure).
// Each such answer is logged with the method, the address and the status.
AppError answer_error(const HttpRequest& request, const HttpResponse& response);

// The reading rule with any JSON value as the expected shape: the parsed 2xx body, or the error
// (an empty 2xx body is an error of the JSON reader).
Result<Json> api_error_text(const HttpRequest& request, const HttpResponse& response);

// The reading rule's 2xx step for records: the parsed document, refusing a key given twice
// anywhere. Other statuses give answer_error().
Result<Json> read_api_record(const HttpRequest& request, const HttpResponse& response);

}  // namespace zorvo
