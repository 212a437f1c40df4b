/*
 * Writes hot keys as GNOME or sway shortcut text, and reads such text back into modifier bits and
 * a key name. Both writers take the key's name from keysymName and put the modifiers before it in
 * a fixed order. The parsers take modifiers in any order and in several spellings, and put the key
 * in lower case, so that texts differing only in these ways compare equal.
 */
#include "platform/linux/wayland/shortcuts/KeyNotation.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <xkbcommon/xkbcommon.h>

#include "platform/EventManager.h"
#include "platform/VirtualKeyCode.h"

namespace tarnlow::lnx {

namespace {

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Modifier names as both desktops spell them (the hot key's Command is Ctrl, Option is Alt,
// Control is Super).
std::uint32_t modifierNamed(std::string_view name) {
    const std::string n = lower(std::string(name));
    if (n == "ctrl" || n == "control" || n == "primary") return hotkey::kCmd;
    if (n == "shift") return hotkey::kShift;
    if (n == "alt" || n == "mod1") return hotkey::kOption;
    if (n == "super" || n == "mod4" || n == "meta") return hotkey::kControl;
    // An unknown name adds no bit to the caller's combination.
    return 0;
}

}  // namespace

std::optional<std::string> keysymName(std::uint32_t keyCode) {
    const auto key = virtualKeyForCode(keyCode);
    if (!key) return std::nullopt;
    char name[64];
    // xkbcommon returns the length of the name, or a negative number for an invalid keysym.
    if (xkb_keysym_get_name(key->keysym, name, sizeof name) <= 0) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> gnomeAccelerator(std::uint32_t keyCode, std::uint32_t modifiers) {
    auto key = keysymName(keyCode);
    if (!key) return std::nullopt;
    std::string text;
    if (modifiers & hotkey::kCmd) text += "<Control>";
    if (modifiers & hotkey::kControl) text += "<Super>";
    if (modifiers & hotkey::kOption) text += "<Alt>";
    if (modifiers & hotkey::kShift) text += "<Shift>";
    return text + *key;
}

std::optional<std::string> swayCombination(std::uint32_t keyCode, std::uint32_t modifiers) {
    auto key = keysymName(keyCode);
    if (!key) return std::nullopt;
    std::string text;
    if (modifiers & hotkey::kCmd) text += "Ctrl+";
    if (modifiers & hotkey::kControl) text += "Mod4+";
    if (modifiers & hotkey::kOption) text += "Alt+";
    if (modifiers & hotkey::kShift) text += "Shift+";
    return text + *key;
}

std::optional<ParsedCombination> parseGnomeAccelerator(const std::string& text) {
    ParsedCombination combination;
    std::string_view rest = text;
    // Each round takes one bracketed name off the front: "<Primary><Alt>Z" gives kCmd, then
    // kOption, and leaves "Z" as the key. A bracket that is never closed makes the whole text
    // invalid.
    while (!rest.empty() && rest.front() == '<') {
        const auto end = rest.find('>');
        if (end == std::string_view::npos) return std::nullopt;
        combination.modifiers |= modifierNamed(rest.substr(1, end - 1));
        rest.remove_prefix(end + 1);
    }
    if (rest.empty() || rest == "disabled") return std::nullopt;
    combination.key = lower(std::string(rest));
    return combination;
}

std::optional<ParsedCombination> parseSwayCombination(const std::string& text) {
    ParsedCombination combination;
    std::string_view rest = text;
    // A plus that ends the text is not a separator, so "Alt++" gives kOption and the key "+".
    for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
         plus = rest.find('+')) {
        combination.modifiers |= modifierNamed(rest.substr(0, plus));
        rest.remove_prefix(plus + 1);
    }
    if (rest.empty()) return std::nullopt;
    combination.key = lower(std::string(rest));
    return combination;
}

}  // namespace tarnlow::lnx
