#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// The text without the spaces and tabs at either end.
std::string_view trim_blanks(std::string_view text);

// The text with A-Z turned into a-z; every other byte as it is.
std::string ascii_lower(std::string_view text);

}  // namespace zorvo
