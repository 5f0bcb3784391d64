#pragma once

#include <cstddef>
#include <string_view>

namespace zorvo {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when none does.
size_t utf8_sequence_length(std::string_view text, size_t i);

// The longest beginning of the text of at most max_bytes that does not end inside a character:
// continuation bytes (10xxxxxx) after the cut are never split from their lead byte.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

}  // namespace zorvo
