/*
 * Builds the percent-encoded form byte by byte. Each byte outside A-Z, a-z, 0-9, '-', '_', '~' and
 * '.' becomes '%' plus two uppercase hex digits.
 */
#include "core/url_encode.h"

namespace zorvo {

std::string encode_path_segment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Dots stay literal inside a longer segment such as "a.b", but "." becomes "%2E" and ".."
    // becomes "%2E%2E".
    bool dots_only = text == "." || text == "..";
    std::string out;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~' ||
                          (c == '.' && !dots_only);
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace zorvo
