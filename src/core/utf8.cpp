/*
 * Validates and trims UTF-8 without decoding whole strings. utf8_sequence_length checks one
 * sequence, is_valid_utf8 steps through the text with it, and utf8_prefix cuts at a character
 * boundary by looking only at continuation bytes.
 */
#include "core/utf8.h"

#include <cstdint>

namespace zorvo {

size_t utf8_sequence_length(std::string_view text, size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t cp;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // Fewer than extra + 1 bytes left from i means the sequence is cut short. A three-byte lead
    // with only two bytes remaining gives 2 <= 2, so the result is 0.
    if (text.size() - i <= extra) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // kSmallest, indexed by extra, rejects overlong forms: a two-byte sequence that decodes below
    // 0x80 could have been written in one byte.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t keep = max_bytes;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return text.substr(0, keep);
}

}  // namespace zorvo
