/*
 * Maps W3C key codes to X keysym names. Codes with a regular shape are converted by rule, the rest
 * are looked up in a fixed table, and a code that fits neither gives an empty string.
 */
#include "platform/linux/key_names.h"

#include <cctype>
#include <map>

namespace zorvo {

std::string keysym_name_for_code(std::string_view code) {
    // "KeyA" gives "a": the one letter after "Key" is lowered.
    if (code.size() == 4 && code.starts_with("Key")) {
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
    }
    if (code.size() == 6 && code.starts_with("Digit")) return std::string(1, code[5]);
    // "Numpad7" gives "KP_7"; longer codes such as NumpadAdd fail the size check and are left to
    // the table.
    if (code.size() == 7 && code.starts_with("Numpad") &&
        std::isdigit(static_cast<unsigned char>(code[6]))) {
        return "KP_" + std::string(1, code[6]);
    }
    // Any code starting with F and a digit passes through unchanged, e.g. "F7" stays "F7"; the
    // rest of the code is not checked.
    if (code.size() >= 2 && code[0] == 'F' && std::isdigit(static_cast<unsigned char>(code[1]))) {
        return std::string(code);
    }
    // Built once on first use; the transparent comparator lets find take the string_view without
    // building a string.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"Backquote", "grave"},
        {"Backslash", "backslash"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {"Comma", "comma"},
        {"Equal", "equal"},
        {"Minus", "minus"},
        {"Period", "period"},
        {"Quote", "apostrophe"},
        {"Semicolon", "semicolon"},
        {"Slash", "slash"},
        {"Backspace", "BackSpace"},
        {"CapsLock", "Caps_Lock"},
        {"Enter", "Return"},
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Delete", "Delete"},
        {"End", "End"},
        {"Home", "Home"},
        {"Insert", "Insert"},
        {"PageDown", "Next"},
        {"PageUp", "Prior"},
        {"PrintScreen", "Print"},
        {"ScrollLock", "Scroll_Lock"},
        {"Pause", "Pause"},
        {"NumLock", "Num_Lock"},
        {"Escape", "Escape"},
        {"ArrowUp", "Up"},
        {"ArrowDown", "Down"},
        {"ArrowLeft", "Left"},
        {"ArrowRight", "Right"},
        {"NumpadAdd", "KP_Add"},
        {"NumpadSubtract", "KP_Subtract"},
        {"NumpadMultiply", "KP_Multiply"},
        {"NumpadDivide", "KP_Divide"},
        {"NumpadDecimal", "KP_Decimal"},
        {"NumpadEnter", "KP_Enter"},
        {"NumpadEqual", "KP_Equal"},
        {"AudioVolumeDown", "XF86AudioLowerVolume"},
        {"AudioVolumeUp", "XF86AudioRaiseVolume"},
        {"AudioVolumeMute", "XF86AudioMute"},
        {"MediaPlayPause", "XF86AudioPlay"},
        {"MediaStop", "XF86AudioStop"},
        {"MediaTrackNext", "XF86AudioNext"},
        {"MediaTrackPrevious", "XF86AudioPrev"},
        {"ContextMenu", "Menu"},
    };
    auto found = names.find(code);
    return found == names.end() ? std::string() : found->second;
}

}  // namespace zorvo
