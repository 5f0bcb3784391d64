/*
 * parse_json keeps the last value of a repeated key, e.g. "a" ends as 3, and reports every repeat
 * as a JSON Pointer path. Past 128 levels of nesting, at any depth, it returns an error instead of
 * crashing. It refuses text that is not exactly one well-formed UTF-8 value, raw NUL bytes
 * included, but accepts an escaped U+0000. dump_compact puts U+FFFD in place of bad UTF-8, while
 * the checked form fails.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace zorvo {
namespace {

TEST(ParseJson, RecordsDuplicateKeysByPointer) {
    auto parsed = parse_json(R"({"a":1,"b":{"c":1,"c":2},"d":[{"e":1,"e":1}],"a":3})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(parsed->duplicate_keys, (std::set<std::string>{"/a", "/b/c", "/d/0/e"}));
    EXPECT_EQ(parsed->value["a"], 3);
}

TEST(ParseJson, PointerIndexCountsEveryKindOfElement) {
    // The index 5 in "/5/k" counts the number, string, array, object and null before it, not just
    // the objects; the object at index 3 has no repeat.
    auto parsed = parse_json(R"([1,"x",[2],{"k":0},null,{"k":1,"k":2}])");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->duplicate_keys, (std::set<std::string>{"/5/k"}));
}

TEST(ParseJson, DepthLimitIsAnOrdinaryError) {
    // 128 nested arrays parse; 129 are refused with a message that mentions nesting.
    EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')).ok());
    auto deep = parse_json(std::string(129, '[') + std::string(129, ']'));
    ASSERT_FALSE(deep.ok());
    EXPECT_NE(deep.error().text().find("nesting"), std::string::npos);
    // Far past any stack: refused, not a crash.
    EXPECT_FALSE(parse_json(std::string(1'000'000, '{')).ok());
}

TEST(ParseJson, RefusesWhatIsNotOneValue) {
    for (const char* text :
         {"", " ", "\xEF\xBB\xBF{}", "{} {}", "{", "[1,]", "\"\\ud800\"", "\"\xC3\x28\"", "nul"}) {
        EXPECT_FALSE(parse_json(text).ok()) << text;
    }
}

TEST(ParseJson, RefusesANulByteWhereverItStands) {
    using namespace std::string_literals;
    const std::pair<const char*, std::string> cases[] = {
        {"after a number", "3\0garbage"s},
        {"after an object", "{\"a\":1}\0"s},
        {"before invalid UTF-8", "[1]\0\xFF\xFE"s},
        {"between values", "[1,\0 2]"s},
        {"leading", "\0{}"s},
        {"raw inside a string", "\"a\0b\""s},
        {"only", "\0"s},
    };
    for (const auto& [name, text] : cases) {
        auto parsed = parse_json(text);
        EXPECT_FALSE(parsed.ok()) << name;
    }
    // The escaped form is the one way a string holds U+0000.
    auto escaped = parse_json(R"(["a\u0000b"])");
    ASSERT_TRUE(escaped.ok()) << escaped.error().text();
    // The escaped NUL is kept inside the string, so the result is three bytes long.
    EXPECT_EQ(escaped->value[0].get<std::string>(), "a\0b"s);
}

TEST(DumpCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
    Json value = std::string(
        "a\xFF"
        "b");
    EXPECT_EQ(dump_compact(value),
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_FALSE(dump_compact_checked(value).ok());
}

}  // namespace
}  // namespace zorvo
