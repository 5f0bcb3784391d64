#pragma once

#include <string_view>

namespace zorvo {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zorvo
