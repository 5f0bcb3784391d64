#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// Sixteen hexadecimal digits that stand for the bytes (their 64-bit FNV-1a hash), the same in
// every run, so a cache file named with them is found again.
std::string name_key(std::string_view bytes);

}  // namespace zorvo
