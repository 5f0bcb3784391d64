#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// JSON values keep their keys in insertion order, so payloads and files come out with their keys
// in the order the program wrote them.
using Json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 128;

struct ParsedJson {
    Json value;
    // JSON pointers ("/hotkeys/record") of keys that appeared more than once in their object.
    // The value holds the last occurrence.
    std::set<std::string> duplicate_keys;
};

// Parses exactly one JSON value; only JSON whitespace may surround it. Refuses a byte-order
// mark, a raw NUL byte, invalid UTF-8, lone surrogate escapes and nesting deeper than max_depth,
// each with a message that says where.
Result<ParsedJson> parse_json(std::string_view text, int max_depth = kMaxJsonDepth);

// Compact text without any blank, escaping as the settings file does (see dump_pretty). Invalid
// UTF-8 inside a string (a file name, say) comes out as U+FFFD.
std::string dump_compact(const Json& value);
// The same, but invalid UTF-8 is an error carrying the serializer's text.
Result<std::string> dump_compact_checked(const Json& value);
// Two-space indentation, ": " after keys, LF line ends and no final line break. Strings escape
// the quote, the backslash, \b \t \n \f \r, other control characters as \u00xx; everything else,
// non-ASCII included, is written as UTF-8.
std::string dump_pretty(const Json& value);

// A short name of a value's type for error messages: "a string", "null", ...
std::string json_type_name(const Json& value);

}  // namespace zorvo
