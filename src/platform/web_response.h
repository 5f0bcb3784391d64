#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/unique_fd.h"

namespace zorvo {

// An answer to a request of the pages' schemes: status, headers and an inline body.
struct WebResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
    std::string body;
};

// A plain-text answer whose body is its reason phrase ("Not Found").
inline WebResponse status_only_response(int status, std::string reason) {
    WebResponse r;
    r.status = status;
    r.reason = std::move(reason);
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = r.reason;
    return r;
}

// A piece of an answer's body: some text, then a span of the answer's file.
struct BodyPiece {
    std::string text;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool operator==(const BodyPiece&) const = default;
};

// The bytes the pieces make.
inline uint64_t body_length(const std::vector<BodyPiece>& pieces) {
    uint64_t total = 0;
    for (const BodyPiece& piece : pieces) total += piece.text.size() + piece.length;
    return total;
}

// What to send for an asset request: status and headers, and either an inline body (a short
// text) or pieces that the caller streams from the file, so no answer is ever held in memory.
// The file is the one that was checked, already open: its name may lead elsewhere by now.
struct AssetAnswer {
    WebResponse response;
    UniqueFd file;  // stream `pieces` from this file when open
    std::vector<BodyPiece> pieces;
};

// What to send for one request of the loopback media server: the status line and headers, then
// (unless the request was HEAD) the inline body that follows them in `head`, or pieces of a file
// that the caller streams.
struct MediaHttpAnswer {
    std::string head;
    UniqueFd file;
    std::vector<BodyPiece> pieces;
};

}  // namespace zorvo
