/*
 * Converts file paths between the raw bytes the system uses and text a page can carry. page_path
 * leaves valid UTF-8 unchanged and otherwise puts kBytePathPrefix before the output of
 * escaped_bytes, which walks the bytes with utf8_sequence_length. path_from_page undoes only that
 * prefixed form.
 */
#include "core/page_path.h"

#include <charconv>

#include "core/utf8.h"

namespace zorvo {

namespace {

constexpr char kEscape = '%';
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the byte as '%' and two uppercase hex digits, high nibble first, so '%' itself comes out
// as "%25".
void append_escaped(std::string& out, unsigned char byte) {
    out += kEscape;
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string escaped_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t length = utf8_sequence_length(bytes, i);
        // A byte that starts no well-formed sequence is escaped alone, and the scan moves one byte
        // on, so the next byte gets its own check. '%' is escaped too, so decoding can tell it
        // from an escape: "50%" becomes "50%25".
        if (length == 0 || bytes[i] == kEscape) {
            append_escaped(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string page_path(std::string_view native_path) {
    if (is_valid_utf8(native_path)) return std::string(native_path);
    return std::string(kBytePathPrefix) + escaped_bytes(native_path);
}

Result<std::string> path_from_page(std::string_view page_text) {
    auto refuse = [&] {
        return AppError::message("not a path Zorvo gave out: " + std::string(page_text));
    };
    // This is checked before the prefix, so neither form can carry a NUL.
    if (page_text.find('\0') != std::string_view::npos) return refuse();
    if (!page_text.starts_with(kBytePathPrefix)) return std::string(page_text);
    std::string_view escaped = page_text.substr(kBytePathPrefix.size());
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != kEscape) {
            out += escaped[i];
            continue;
        }
        // Both hex digits must follow the '%', so "%4" at the end is refused. from_chars also
        // takes lowercase digits, and "%00" is refused because it would put a NUL into the path.
        if (i + 2 >= escaped.size()) return refuse();
        unsigned value = 0;
        const char* first = escaped.data() + i + 1;
        const char* last = first + 2;
        auto [end, ec] = std::from_chars(first, last, value, 16);
        if (ec != std::errc() || end != last || value == 0) return refuse();
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

}  // namespace zorvo
