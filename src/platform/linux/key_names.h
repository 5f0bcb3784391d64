#pragma once

#include <string>
#include <string_view>

namespace zorvo {

// The X keysym name ("F7", "a", "Prior", "KP_Add") of a W3C key code, or empty.
std::string keysym_name_for_code(std::string_view code);

}  // namespace zorvo
