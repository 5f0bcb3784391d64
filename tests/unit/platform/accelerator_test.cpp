/*
 * Checks accelerator text parsing against a table, where each accepted text must give one
 * canonical text and each refused text an error that quotes it. It then checks the short label
 * used in menus, and that a canonical text parses back to an equal accelerator.
 */
#include "platform/accelerator.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace zorvo {
namespace {

struct ParseCase {
    const char* text;
    const char* canonical;  // nullptr: refused
};

class AcceleratorParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AcceleratorParse, GivesTheCanonicalTextOrRefuses) {
    auto parsed = parse_accelerator(GetParam().text);
    if (GetParam().canonical == nullptr) {
        ASSERT_FALSE(parsed) << GetParam().text;
        // A refusal must quote the text it was given, so its message shows which setting failed.
        EXPECT_NE(parsed.error().text().find(GetParam().text), std::string::npos);
    } else {
        // Gtest evaluates the streamed operands only when the assertion fails, so error() is read
        // only after parsing failed.
        ASSERT_TRUE(parsed) << GetParam().text << ": " << parsed.error().text();
        EXPECT_EQ(canonical_text(*parsed), GetParam().canonical);
    }
}

// Canonical text lists modifiers as shift, control, alt, super, whatever their order, case or
// alias: "Super+Alt+Control+Shift+KeyA" gives "shift+control+alt+super+KeyA". Keys become code
// names such as KeyS, Digit1 or ArrowUp. The refused texts include a modifier alone, a key before
// a modifier, an empty part, two keys, an unknown key, and function keys outside F1 to F24 or
// written with a leading zero.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceleratorParse,
    ::testing::Values(
        ParseCase{"F7", "F7"}, ParseCase{"f10", "F10"}, ParseCase{"F24", "F24"},
        ParseCase{"Control+Shift+S", "shift+control+KeyS"},
        ParseCase{"shift+ctrl+s", "shift+control+KeyS"},
        ParseCase{"ctrl+SHIFT+s", "shift+control+KeyS"}, ParseCase{" Ctrl + S ", "control+KeyS"},
        ParseCase{"CmdOrCtrl+1", "control+Digit1"},
        ParseCase{"CommandOrControl+Digit2", "control+Digit2"}, ParseCase{"Option+F10", "alt+F10"},
        ParseCase{"Super+Alt+Control+Shift+KeyA", "shift+control+alt+super+KeyA"},
        ParseCase{"Cmd+Space", "super+Space"}, ParseCase{"Alt+Up", "alt+ArrowUp"},
        ParseCase{"Control+`", "control+Backquote"}, ParseCase{"Shift+=", "shift+Equal"},
        ParseCase{"Ctrl+Plus", "control+Equal"}, ParseCase{"Num5", "Numpad5"},
        ParseCase{"Esc", "Escape"}, ParseCase{"PrintScreen", "PrintScreen"},
        ParseCase{"MediaPlayPause", "MediaPlayPause"},
        // Refused
        ParseCase{"", nullptr}, ParseCase{"  ", nullptr}, ParseCase{"Control", nullptr},
        ParseCase{"S+Control", nullptr}, ParseCase{"Control++S", nullptr},
        ParseCase{"Control+Nothing", nullptr}, ParseCase{"Control+S+", nullptr},
        ParseCase{"A+B", nullptr}, ParseCase{"F0", nullptr}, ParseCase{"F25", nullptr},
        ParseCase{"F07", nullptr}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // Texts holding spaces, '+' or nothing at all go through case_name, since gtest test names
        // allow only letters, digits and underscores.
        return testing::case_name(info.param.text);
    });

// The label puts Ctrl before Shift, unlike the canonical order, and shows "S" and "3" rather than
// "KeyS" and "Digit3".
TEST(AcceleratorDisplay, ShortLabelForMenus) {
    EXPECT_EQ(display_text(*parse_accelerator("shift+ctrl+s")), "Ctrl+Shift+S");
    EXPECT_EQ(display_text(*parse_accelerator("F8")), "F8");
    EXPECT_EQ(display_text(*parse_accelerator("Alt+3")), "Alt+3");
}

// Parsing the canonical text again must give an accelerator equal to the first, so canonical text
// can be stored and read back.
TEST(AcceleratorCanonical, IsItselfAValidAcceleratorText) {
    for (const char* text : {"Control+Shift+S", "Super+Alt+Digit9", "F7", "Shift+NumpadAdd"}) {
        auto first = parse_accelerator(text);
        ASSERT_TRUE(first);
        auto again = parse_accelerator(canonical_text(*first));
        ASSERT_TRUE(again) << canonical_text(*first);
        EXPECT_EQ(*again, *first);
    }
}

}  // namespace
}  // namespace zorvo
