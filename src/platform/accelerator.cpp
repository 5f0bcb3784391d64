/*
 * Turns shortcut text into an Accelerator and back into text. parse_accelerator splits the text at
 * each "+", trims and upper-cases every token, and tries it first as a modifier word and then
 * through key_code_for_token. key_code_for_token matches letters, digits, numpad digits and F1 to
 * F24 by their shape before it looks in the named_keys table. canonical_text and display_text
 * write a parsed Accelerator back out, each with its own order of modifiers. Both lookup tables
 * are function-local statics, built once on first use.
 */
#include "platform/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "core/ascii_text.h"

namespace zorvo {

namespace {

// Each byte is passed to toupper as unsigned char, because a negative char value would be
// undefined behaviour there.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Modifier words of the grammar (upper case) and their bit.
uint8_t modifier_for_token(const std::string& token) {
    // Every Cmd-or-Ctrl spelling maps to kModControl, while CMD and COMMAND alone map to
    // kModSuper. Every bit is non-zero, because a result of 0 tells parse_accelerator that the
    // token is not a modifier.
    static const std::map<std::string, uint8_t, std::less<>> modifiers = {
        {"SHIFT", kModShift},
        {"CONTROL", kModControl},
        {"CTRL", kModControl},
        {"CMDORCTRL", kModControl},
        {"CMDORCONTROL", kModControl},
        {"COMMANDORCTRL", kModControl},
        {"COMMANDORCONTROL", kModControl},
        {"ALT", kModAlt},
        {"OPTION", kModAlt},
        {"SUPER", kModSuper},
        {"CMD", kModSuper},
        {"COMMAND", kModSuper},
    };
    auto found = modifiers.find(token);
    return found == modifiers.end() ? 0 : found->second;
}

// Every accepted spelling (upper case) of the named keys, with their W3C code.
const std::map<std::string, std::string, std::less<>>& named_keys() {
    static const std::map<std::string, std::string, std::less<>> keys = [] {
        std::map<std::string, std::string, std::less<>> k;
        // The upper-cased code is added as a spelling too, so "arrowup" works as well as "Up".
        // emplace keeps the first entry when a spelling repeats, as "ARROWUP" does under ArrowUp.
        auto add = [&k](std::initializer_list<const char*> spellings, const char* code) {
            for (const char* s : spellings) k.emplace(s, code);
            k.emplace(upper(code), code);
        };
        add({"`", "GRAVE"}, "Backquote");
        add({"\\"}, "Backslash");
        add({"["}, "BracketLeft");
        add({"]"}, "BracketRight");
        add({","}, "Comma");
        add({"=", "PLUS"}, "Equal");
        add({"-"}, "Minus");
        add({"."}, "Period");
        add({"'"}, "Quote");
        add({";"}, "Semicolon");
        add({"/"}, "Slash");
        add({"BACKSPACE"}, "Backspace");
        add({"CAPSLOCK"}, "CapsLock");
        add({"ENTER", "RETURN"}, "Enter");
        add({"SPACE", " "}, "Space");
        add({"TAB"}, "Tab");
        add({"DELETE", "DEL"}, "Delete");
        add({"END"}, "End");
        add({"HOME"}, "Home");
        add({"INSERT"}, "Insert");
        add({"PAGEDOWN"}, "PageDown");
        add({"PAGEUP"}, "PageUp");
        add({"PRINTSCREEN"}, "PrintScreen");
        add({"SCROLLLOCK"}, "ScrollLock");
        add({"PAUSE"}, "Pause");
        add({"NUMLOCK"}, "NumLock");
        add({"ESCAPE", "ESC"}, "Escape");
        add({"UP", "ARROWUP"}, "ArrowUp");
        add({"DOWN", "ARROWDOWN"}, "ArrowDown");
        add({"LEFT", "ARROWLEFT"}, "ArrowLeft");
        add({"RIGHT", "ARROWRIGHT"}, "ArrowRight");
        add({"NUMADD", "NUMPADADD"}, "NumpadAdd");
        add({"NUMSUBTRACT", "NUMPADSUBTRACT"}, "NumpadSubtract");
        add({"NUMMULTIPLY", "NUMPADMULTIPLY"}, "NumpadMultiply");
        add({"NUMDIVIDE", "NUMPADDIVIDE"}, "NumpadDivide");
        add({"NUMDECIMAL", "NUMPADDECIMAL"}, "NumpadDecimal");
        add({"NUMENTER", "NUMPADENTER"}, "NumpadEnter");
        add({"NUMEQUAL", "NUMPADEQUAL"}, "NumpadEqual");
        add({"AUDIOVOLUMEDOWN", "VOLUMEDOWN"}, "AudioVolumeDown");
        add({"AUDIOVOLUMEUP", "VOLUMEUP"}, "AudioVolumeUp");
        add({"AUDIOVOLUMEMUTE", "VOLUMEMUTE"}, "AudioVolumeMute");
        add({"MEDIAPLAY", "MEDIAPAUSE", "MEDIAPLAYPAUSE"}, "MediaPlayPause");
        add({"MEDIASTOP"}, "MediaStop");
        add({"MEDIATRACKNEXT"}, "MediaTrackNext");
        add({"MEDIATRACKPREV", "MEDIATRACKPREVIOUS"}, "MediaTrackPrevious");
        add({"CONTEXTMENU"}, "ContextMenu");
        return k;
    }();
    return keys;
}

}  // namespace

std::string key_code_for_token(std::string_view token) {
    std::string up = upper(token);
    // "a" gives "KeyA", and "keya" (upper-cased "KEYA", four characters) gives "KeyA" too.
    if (up.size() == 1 && up[0] >= 'A' && up[0] <= 'Z') return "Key" + up;
    if (up.size() == 4 && up.starts_with("KEY") && up[3] >= 'A' && up[3] <= 'Z') {
        return "Key" + up.substr(3);
    }
    // "7" and "digit7" both give "Digit7".
    if (up.size() == 1 && up[0] >= '0' && up[0] <= '9') return "Digit" + up;
    if (up.size() == 6 && up.starts_with("DIGIT") &&
        std::isdigit(static_cast<unsigned char>(up[5]))) {
        return "Digit" + up.substr(5);
    }
    // The sizes differ, so "NUMPAD5" can match only "NUMPAD" and "NUM5" only "NUM", and both give
    // "Numpad5". "NUMADD" does not end in a digit, so it falls through to the table.
    for (const char* prefix : {"NUMPAD", "NUM"}) {
        std::string_view p(prefix);
        if (up.size() == p.size() + 1 && up.starts_with(p) &&
            std::isdigit(static_cast<unsigned char>(up.back()))) {
            return "Numpad" + up.substr(p.size());
        }
    }
    // F followed by one or two digits: "F7" gives "F7", while "F0", "F05" and "F25" give empty
    // without reaching the table. Two digits at most keep stoi in range.
    if (up.size() >= 2 && up.size() <= 3 && up[0] == 'F' &&
        std::all_of(up.begin() + 1, up.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = std::stoi(up.substr(1));
        if (n >= 1 && n <= 24 && up[1] != '0') return "F" + std::to_string(n);
        return {};
    }
    // Any other token needs an exact upper-case entry in the table. No entry gives empty, which
    // parse_accelerator reports as an unknown key.
    auto found = named_keys().find(up);
    return found == named_keys().end() ? std::string() : found->second;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    auto refuse = [&](std::string_view why) {
        return AppError::message("invalid shortcut \"" + std::string(text) +
                                 "\": " + std::string(why));
    };
    // A text that is all blanks is refused here, so it reads "empty" rather than "empty token".
    if (trim_blanks(text).empty()) return refuse("empty");
    Accelerator out;
    bool have_key = false;
    size_t start = 0;
    // Each "+" ends a token, so "Ctrl++" and "Ctrl+" each leave an empty token and are refused.
    while (true) {
        size_t plus = text.find('+', start);
        std::string_view raw =
            text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
        std::string_view token = trim_blanks(raw);
        // A lone "+" would be ambiguous with the separator, so "Plus" names that key.
        if (token.empty()) return refuse("empty token");
        // Any token after the key fails, so "A+Ctrl" and "A+B" are both refused.
        if (have_key) return refuse("the key must be the last token");
        std::string up = upper(token);
        // Modifier bits are OR-ed together, so a repeated modifier such as "Ctrl+Control+A" is
        // accepted and sets its bit only once.
        if (uint8_t mod = modifier_for_token(up)) {
            out.modifiers |= mod;
        } else {
            out.code = key_code_for_token(token);
            if (out.code.empty()) return refuse("unknown key \"" + std::string(token) + "\"");
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // A text of modifiers alone, such as "Ctrl+Shift", ends the loop without a key and is refused.
    if (!have_key) return refuse("no key");
    return out;
}

// The order comes from the fixed tests below, not from the input, so "Ctrl+Shift+a" and
// "shift+ctrl+A" both give "shift+control+KeyA".
std::string canonical_text(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.modifiers & kModShift) out += "shift+";
    if (accelerator.modifiers & kModControl) out += "control+";
    if (accelerator.modifiers & kModAlt) out += "alt+";
    if (accelerator.modifiers & kModSuper) out += "super+";
    return out + accelerator.code;
}

// This puts Ctrl before Alt and Shift, an order that differs from canonical_text. "KeyS" shows as
// "S" and "Digit1" as "1", while other codes such as "ArrowUp" stay as they are.
std::string display_text(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.modifiers & kModControl) out += "Ctrl+";
    if (accelerator.modifiers & kModAlt) out += "Alt+";
    if (accelerator.modifiers & kModShift) out += "Shift+";
    if (accelerator.modifiers & kModSuper) out += "Super+";
    std::string_view code = accelerator.code;
    if (code.starts_with("Key")) code.remove_prefix(3);
    if (code.starts_with("Digit")) code.remove_prefix(5);
    return out + std::string(code);
}

}  // namespace zorvo
