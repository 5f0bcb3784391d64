#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/page_table.h"

namespace zorvo {

struct AppHandle;

inline constexpr std::string_view kPageScheme = "zorvo";
inline constexpr std::string_view kPageOrigin = "zorvo://localhost";
inline constexpr std::string_view kAssetScheme = "zorvo-asset";

// Where the pages may read local files: folders inside which everything may be read, and folders
// inside those that stay closed (the replay buffer's continuous recording).
struct AssetScope {
    std::vector<std::filesystem::path> roots;
    std::vector<std::filesystem::path> excluded;
};

// The media folder and the local data folder, without its buffer. The settings folder with the
// key file is never part of it.
AssetScope asset_scope(AppHandle& app);

// An inclusive byte range.
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
    bool operator==(const ByteRange&) const = default;
};

// The ranges of a "Range: bytes=..." header for a file of the given size. No header (or one that
// is not a byte range, which is ignored as HTTP says) gives no ranges; ranges that all lie past
// the end give an error.
Result<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, uint64_t size);

// "%2Fhome%2Fme" → "/home/me"; an invalid escape gives none.
std::optional<std::string> percent_decode(std::string_view text);

// A plain-text answer whose body is its reason phrase ("Not Found").
WebResponse status_only_response(int status, std::string reason);

// What to send for an asset request: status and headers, and either an inline body or a span of
// the file that the caller streams.
struct AssetAnswer {
    WebResponse response;
    std::optional<std::filesystem::path> file;  // stream this file's bytes when set
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Answers a request for the asset URL path ("/" + the percent-encoded absolute file path): 200 or
// 206 within the scope, 403 outside it (also through ".." or a symbolic link), 404 when missing,
// 416 for a range past the end. Every answer allows the pages' origin and no other.
AssetAnswer answer_asset_request(const AssetScope& scope, std::string_view url_path,
                                 std::string_view range_header);

}  // namespace zorvo
