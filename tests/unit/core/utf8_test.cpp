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

TEST(Utf8, APrefixEndsBetweenCharacters) {
    const struct {
        std::string text;
        size_t max_bytes;
        std::string prefix;
    } cases[] = {
        {"plain", 9, "plain"},
        {"plain", 3, "pla"},
        {"a\xC3\xA9"
         "b",
         2, "a"},  // é would be cut after its first byte
        {"a\xC3\xA9"
         "b",
         3, "a\xC3\xA9"},
        {"\xF0\x9F\x98\x80x", 3, ""},  // 😀 is four bytes
        {"\xFF\xFEz", 1, "\xFF"},      // bytes that are no UTF-8 are cut like any other
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.prefix) << c.text << " at " << c.max_bytes;
    }
}

}  // namespace
}  // namespace zorvo
