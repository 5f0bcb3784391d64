#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace zorvo {

// A request body produced piece by piece, so that a large upload never sits in memory whole.
class RequestBody {
  public:
    virtual ~RequestBody() = default;
    // The exact number of bytes read() will give in all.
    virtual uint64_t size() const = 0;
    // Fills up to `capacity` bytes; 0 means the end. An error aborts the request.
    virtual Result<size_t> read(char* buffer, size_t capacity) = 0;
    // Starts again from the first byte, for a request that must be sent again on a new
    // connection; false when that is not possible.
    virtual bool rewind() = 0;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How a failure names a call that may change something (any method but GET and HEAD), for the
// user to learn whether it may have gone through.
struct CallWords {
    // The call as the user knows it: "the upload".
    std::string call = "the request";
    // What to do before sending it again when it may have gone through; empty for nothing.
    std::string before_again;
};

struct HttpRequest {
    std::string method;
    std::string url;
    // In the order they go out; values are sent as their bytes.
    HeaderList headers;
    // Absent: no body and no body headers at all.
    std::shared_ptr<RequestBody> body;
    // The longest answer body kept; a longer one is cut off while it arrives.
    uint64_t max_answer_bytes = 16 * 1024 * 1024;
    CallWords words = {};
};

struct HttpResponse {
    long status = 0;
    // The body's bytes; empty when it could not be read to its end.
    std::string body;
    // The body was longer than the request's `max_answer_bytes`.
    bool body_too_large = false;
    // Why the body broke off after the head arrived; empty when it arrived whole.
    std::string body_failure;
};

// One client instance: its connections are shared by every request sent through it, from any
// number of threads at once. A failure to send or to receive the answer's head is Http saying
// what happened ("the connection to the server was reset") and, for a call that may change
// something, whether it may have gone through; a refused address is Http too, and nothing is sent.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// Makes a new client instance, for example one for each installed session.
class HttpClientFactory {
  public:
    virtual ~HttpClientFactory() = default;
    virtual std::shared_ptr<HttpClient> create() = 0;
};

}  // namespace zorvo
