#include "core/utf8.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"é😀€", true},
        {"\xC3", false},              // cut short
        {"\xC3\x28", false},          // bad continuation
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xFF", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

}  // namespace
}  // namespace zorvo
