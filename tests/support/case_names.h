#pragma once

#include <string>
#include <string_view>

namespace zorvo::testing {

// A parameterised case's name, or a part of it, made of `text`: its ASCII letters and digits as
// they are and every other byte an underscore, as GoogleTest allows no more. Texts that differ
// give names that differ wherever they differ in a letter or a digit or in length, and the name is
// the same in every build, so one case can be run again by name. "empty" for the empty text.
inline std::string case_name(std::string_view text) {
    if (text.empty()) return "empty";
    std::string name;
    for (char c : text) {
        bool letter_or_digit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name.push_back(letter_or_digit ? c : '_');
    }
    return name;
}

}  // namespace zorvo::testing
