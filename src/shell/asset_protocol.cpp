/*
 * Answers the pages' requests for local files: the URL path is percent-decoded and turned into a
 * file path, the file is opened and checked against the scope, and the Range header is parsed
 * against the opened file's size. The answer carries the open descriptor and a list of pieces,
 * each some text followed by a span of the file, which the caller streams in order. Every
 * response, refusals included, passes through the same finishing step that adds the origin and
 * caching headers.
 */
#include "shell/asset_protocol.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "core/ascii_text.h"
#include "core/page_path.h"
#include "shell/media_type.h"

namespace zorvo {

FilePlaces asset_scope(AppHandle& app) {
    return page_file_places(app);
}

namespace {

// True only when the whole text is decimal digits that fit in 64 bits; empty text, a sign,
// trailing characters or overflow give false.
bool parse_u64(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The answer for a file that was not opened.
WebResponse refusal_response(const FileRefused& refused) {
    switch (refused.why) {
        case FileRefusal::Missing:
            return status_only_response(404, "Not Found");
        case FileRefusal::Unreadable:
            // Only permission errors are answered as forbidden; any other system error from
            // opening becomes a 500.
            if (refused.system_error != EACCES && refused.system_error != EPERM) {
                return status_only_response(500, "Internal Server Error");
            }
            break;
        case FileRefusal::NotAFile:
        case FileRefusal::OutOfPlace:
        case FileRefusal::Private:
        case FileRefusal::Unverified:
        case FileRefusal::Changed:
            break;
    }
    return status_only_response(403, "Forbidden");
}

void add_common_headers(WebResponse& r) {
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
    r.headers.emplace_back("Vary", "Origin");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Cache-Control", "no-store");
}

// Joins ranges that overlap or touch, in file order: each byte is sent at most once.
std::vector<ByteRange> coalesced(std::vector<ByteRange> ranges) {
    // Sorting by start lets one pass join ranges, e.g. {0,99},{100,199},{300,399} becomes
    // {0,199},{300,399}; the +1 below joins ranges that merely touch.
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        if (!joined.empty() && range.first <= joined.back().last + 1) {
            joined.back().last = std::max(joined.back().last, range.last);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%', so a trailing "%4" or "%" gives none.
        if (i + 2 >= text.size()) return std::nullopt;
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
        // Two hex digits keep the value at most 0xFF, so it fits one byte.
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

Result<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, uint64_t size) {
    std::vector<ByteRange> ranges;
    header = trim_blanks(header);
    // An empty header, or any unit other than bytes, gives no ranges and so the whole file.
    if (!header.starts_with("bytes=")) return ranges;
    std::string_view spec = header.substr(6);
    bool any_valid_syntax = false;
    size_t count = 0;
    size_t start = 0;
    // After the last part, start is set past the end, which ends the loop; the `<=` lets the part
    // after the final comma be read.
    while (start <= spec.size()) {
        size_t comma = spec.find(',', start);
        std::string_view part = trim_blanks(
            spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start));
        start = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
        // Empty parts, as in "0-1,,2-3", are skipped and not counted toward the limit.
        if (part.empty()) continue;
        if (++count > kMaxByteRanges) return std::vector<ByteRange>{};
        size_t dash = part.find('-');
        if (dash == std::string_view::npos) return std::vector<ByteRange>{};  // malformed: ignore
        std::string_view first_text = trim_blanks(part.substr(0, dash));
        std::string_view last_text = trim_blanks(part.substr(dash + 1));
        uint64_t first = 0, last = 0;
        if (first_text.empty()) {
            // A suffix: the last N bytes.
            if (!parse_u64(last_text, last)) return std::vector<ByteRange>{};
            any_valid_syntax = true;
            // "-0", or any suffix on an empty file, is well formed but selects nothing.
            if (last == 0 || size == 0) continue;
            // For a 1000-byte file, "-500" gives {500,999} and "-5000" gives {0,999}.
            uint64_t length = std::min(last, size);
            ranges.push_back({size - length, size - 1});
            continue;
        }
        if (!parse_u64(first_text, first)) return std::vector<ByteRange>{};
        if (last_text.empty()) {
            // An open end runs to the last byte: "900-" on 1000 bytes gives {900,999}.
            last = size == 0 ? 0 : size - 1;
        } else if (!parse_u64(last_text, last) || last < first) {
            return std::vector<ByteRange>{};
        }
        any_valid_syntax = true;
        // A start past the end counts as valid syntax; if every part is like this, the header is
        // answered with 416.
        if (first >= size) continue;  // unsatisfiable on its own
        ranges.push_back({first, std::min(last, size - 1)});
    }
    // The error arises only when some part was well formed; any malformed part has already
    // returned no ranges.
    if (any_valid_syntax && ranges.empty()) {
        return AppError::message("range not satisfiable");
    }
    return coalesced(std::move(ranges));
}

AssetAnswer answer_asset_request(const FilePlaces& scope, std::string_view url_path,
                                 std::string_view range_header) {
    AssetAnswer answer;
    // Every return path goes through here, so refusals also get the common headers.
    auto finish = [&](WebResponse r) {
        add_common_headers(r);
        answer.response = std::move(r);
        return std::move(answer);
    };
    if (url_path.starts_with("/")) url_path.remove_prefix(1);
    auto decoded = percent_decode(url_path);
    if (!decoded) return finish(status_only_response(403, "Forbidden"));
    auto file = path_from_page(*decoded);
    if (!file) return finish(status_only_response(403, "Forbidden"));
    // The answer streams from the file opened here, so its size, type and bytes are of the file
    // that was checked, whatever the name leads to by the time they are sent.
    FileOpening opening = open_checked_file(scope, *file);
    auto* opened = std::get_if<CheckedFile>(&opening);
    if (opened == nullptr) return finish(refusal_response(std::get<FileRefused>(opening)));
    const uint64_t size = opened->size;

    std::string type = media_type_for(opened->real_path);
    // The ranges are measured against the size of the opened file, not a fresh look at the name.
    auto ranges = parse_byte_ranges(range_header, size);
    WebResponse r;
    r.headers.emplace_back("Accept-Ranges", "bytes");
    if (!ranges) {
        r = status_only_response(416, "Range Not Satisfiable");
        r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return finish(std::move(r));
    }
    // The descriptor is handed over only on paths that send file bytes.
    answer.file = std::move(opened->fd);
    if (ranges->empty()) {
        r.headers.emplace_back("Content-Type", type);
        r.headers.emplace_back("Content-Length", std::to_string(size));
        // The whole file as one piece: no leading text, offset 0, length size.
        answer.pieces.push_back({"", 0, size});
        return finish(std::move(r));
    }
    r.status = 206;
    r.reason = "Partial Content";
    auto content_range = [&](const ByteRange& range) {
        return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
               std::to_string(size);
    };
    if (ranges->size() == 1) {
        const ByteRange& only = ranges->front();
        r.headers.emplace_back("Content-Type", type);
        r.headers.emplace_back("Content-Range", content_range(only));
        // One range is sent bare, with length last - first + 1, e.g. {500,999} sends 500 bytes.
        answer.pieces.push_back({"", only.first, only.last - only.first + 1});
    } else {
        const std::string boundary = "zorvo-byteranges-7d1c4e";
        r.headers.emplace_back("Content-Type", "multipart/byteranges; boundary=" + boundary);
        std::string before_part;
        // Each part is preceded by its own boundary and headers; parts after the first start with
        // a CRLF that ends the previous part's bytes.
        for (const ByteRange& part : *ranges) {
            answer.pieces.push_back({before_part + "--" + boundary + "\r\nContent-Type: " + type +
                                         "\r\nContent-Range: " + content_range(part) + "\r\n\r\n",
                                     part.first, part.last - part.first + 1});
            before_part = "\r\n";
        }
        // The closing delimiter is a piece with text and zero file bytes.
        answer.pieces.push_back({"\r\n--" + boundary + "--\r\n", 0, 0});
    }
    // The length counts the boundary text as well as the file bytes, so it is computed from the
    // pieces.
    r.headers.emplace_back("Content-Length", std::to_string(body_length(answer.pieces)));
    return finish(std::move(r));
}

}  // namespace zorvo
