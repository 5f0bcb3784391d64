#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/checked_file.h"
#include "core/result.h"
#include "platform/web_page_host.h"
#include "platform/web_response.h"
#include "shell/page_table.h"

namespace zorvo {

struct AppHandle;

// The files the pages may read (page_file_places): those in the file scope of the commands (the
// media folders and the capture subfolders of the local data folder) that are none of the
// program's own files, whatever their names.
FilePlaces asset_scope(AppHandle& app);

// An inclusive byte range.
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
    bool operator==(const ByteRange&) const = default;
};

// More ranges than this in one header are answered with the whole file.
inline constexpr size_t kMaxByteRanges = 16;

// The ranges of a "Range: bytes=..." header for a file of the given size, in file order, with
// overlapping and adjacent ranges joined. No header, one that is not a byte range, a malformed
// one and one of more than kMaxByteRanges ranges give no ranges (the whole file, as HTTP allows);
// ranges that all lie past the end give an error.
Result<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, uint64_t size);

// "%2Fhome%2Fme" → "/home/me"; an invalid escape gives none.
std::optional<std::string> percent_decode(std::string_view text);

// Answers a request for the asset URL path ("/" + the percent-encoded path as the page has it, see
// core/page_path.h): 200 or 206 within the scope, with the file it checked open to stream from;
// 403 outside it (also through ".." or a symbolic link), for one of the program's own files and
// for a path form that names no file; 404 when missing, 416 for a range past the end, 500 when
// the system would not open the file. Every answer allows the pages' origin and no other.
AssetAnswer answer_asset_request(const FilePlaces& scope, std::string_view url_path,
                                 std::string_view range_header);

}  // namespace zorvo
