#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// Modifier bits of a shortcut, in the order of their canonical text.
enum AcceleratorModifier : uint8_t {
    kModShift = 1,
    kModControl = 2,
    kModAlt = 4,
    kModSuper = 8,
};

// A parsed global shortcut: held modifiers plus one key named by its W3C KeyboardEvent code.
struct Accelerator {
    uint8_t modifiers = 0;
    std::string code;  // "F7", "KeyA", "Digit1", "Space", "ArrowUp", ...
    bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator text: "+"-separated tokens, blanks around each ignored, letter case
// ignored, modifiers first and exactly one key token last. An empty text or token, a modifier
// alone, a key before a modifier or an unknown key name is an error naming the text.
Result<Accelerator> parse_accelerator(std::string_view text);

// "shift+control+alt+super+" (held modifiers only, in this order) followed by the key's code.
std::string canonical_text(const Accelerator& accelerator);

// A short label for menus: "Ctrl+Shift+S", "F8".
std::string display_text(const Accelerator& accelerator);

// The W3C code for a key token of the grammar ("A", "KeyA", "1", "Digit1", "Esc", "Up", "=",
// "NumAdd", ...), or empty when the token names no key. The token is compared case-insensitively.
std::string key_code_for_token(std::string_view token);

}  // namespace zorvo
