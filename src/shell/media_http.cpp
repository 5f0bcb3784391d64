/*
 * Turns one request head from the loopback media server into an answer. It reads the request line,
 * accepts GET and HEAD, picks out the Range header, checks the first path segment against the
 * token, then hands the rest of the path to answer_asset_request. An answer without a file goes
 * back as one string holding the head and body. A file answer also carries the file and its pieces
 * for the caller to send after the head.
 */
#include "shell/media_http.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "core/ascii_text.h"

namespace zorvo {
namespace {

// Compares without stopping at the first difference, so the time taken tells nothing about
// how much of a guessed token was right.
bool same_secret(std::string_view a, std::string_view b) {
    // The size check comes first because CRYPTO_memcmp compares a fixed length; unequal sizes
    // return false without reading either buffer.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Headers go out in the order given. Every answer adds Connection: close, so each connection
// carries one request.
std::string head_text(const WebResponse& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// Content-Length is computed from the body only when the response lacks one, in any letter case,
// so a ranged or file answer keeps its own length. With with_body false the body is left out but
// the length stays, as a HEAD answer needs.
MediaHttpAnswer inline_answer(WebResponse r, bool with_body) {
    bool has_length = std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
        return ascii_lower(h.first) == "content-length";
    });
    if (!has_length) r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
    MediaHttpAnswer answer;
    answer.head = head_text(r);
    if (with_body) answer.head += r.body;
    return answer;
}

}  // namespace

MediaHttpAnswer answer_media_http(const FilePlaces& scope, std::string_view token,
                                  std::string_view request_head) {
    // Only the request line is parsed here: "GET /t/a.mp4 HTTP/1.1" gives method GET and target
    // /t/a.mp4. A line without two spaces, or without HTTP/1. after the second, is answered with
    // 400.
    std::string_view line = request_head.substr(0, request_head.find("\r\n"));
    size_t first_space = line.find(' ');
    size_t second_space = first_space == std::string_view::npos ? std::string_view::npos
                                                                : line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos ||
        !line.substr(second_space + 1).starts_with("HTTP/1.")) {
        return inline_answer(status_only_response(400, "Bad Request"), true);
    }
    std::string_view method = line.substr(0, first_space);
    std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    bool head_only = method == "HEAD";
    if (method != "GET" && !head_only) {
        WebResponse refused = status_only_response(405, "Method Not Allowed");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return inline_answer(refused, true);
    }

    // Walks the header lines after the request line. Names compare without regard to case, and
    // blanks around name and value are trimmed. Lines without a colon are skipped, and if Range
    // appears twice the last one wins.
    std::string range;
    size_t at = request_head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < request_head.size()) {
        size_t next = request_head.find("\r\n", at + 2);
        std::string_view header = request_head.substr(
            at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        size_t colon = header.find(':');
        if (colon != std::string_view::npos &&
            ascii_lower(trim_blanks(header.substr(0, colon))) == "range") {
            range = std::string(trim_blanks(header.substr(colon + 1)));
        }
        at = next;
    }

    // Query and fragment are dropped before matching, so /tok/a.mp4?t=3 is served as /a.mp4 under
    // the token tok.
    target = target.substr(0, target.find_first_of("?#"));
    std::string_view rest = target;
    if (!rest.starts_with('/'))
        return inline_answer(status_only_response(404, "Not Found"), !head_only);
    rest.remove_prefix(1);
    // The token is the first segment: "/tok/home/u/v.mp4" compares "tok" and passes
    // "/home/u/v.mp4" on with its leading slash. A missing slash, a wrong token and an empty token
    // all get the same 404.
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !same_secret(rest.substr(0, slash), token) ||
        token.empty()) {
        return inline_answer(status_only_response(404, "Not Found"), !head_only);
    }
    AssetAnswer asset = answer_asset_request(scope, rest.substr(slash), range);
    // When the asset answer has a file, only the head is built here and the file is streamed from
    // answer.file. A HEAD request drops the file as well.
    MediaHttpAnswer answer = inline_answer(asset.response, !head_only && !asset.file);
    if (asset.file && !head_only) {
        answer.file = std::move(asset.file);
        answer.pieces = std::move(asset.pieces);
    }
    return answer;
}

}  // namespace zorvo
