/*
 * Trims blanks and lowers ASCII letters in text.
 */
#include "core/ascii_text.h"

namespace zorvo {

// Only spaces and tabs count here; newlines stay.
std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside A-Z, UTF-8 ones among them, are left as they are.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

}  // namespace zorvo
