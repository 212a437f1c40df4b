#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnlow::lnx {

// A hot key (virtual key code, hot-key modifier bits) in the notations the desktops' own
// shortcut services read. Nothing for a key code that no key has.

// GNOME's accelerator text: "<Alt>z", "<Control><Shift>F5".
std::optional<std::string> gnomeAccelerator(std::uint32_t keyCode, std::uint32_t modifiers);

// sway's key combination: "Alt+z", "Ctrl+Shift+F5".
std::optional<std::string> swayCombination(std::uint32_t keyCode, std::uint32_t modifiers);

// The X keysym's name of the key ("z", "equal", "Return").
std::optional<std::string> keysymName(std::uint32_t keyCode);

// A combination as a desktop's text names it, for telling two texts of one notation apart
// whatever the order or spelling of their modifiers: modifier bits (hot-key bits) and the
// key's name in lower case.
struct ParsedCombination {
    std::uint32_t modifiers = 0;
    std::string key;
    bool operator==(const ParsedCombination&) const = default;
};
// "<Primary><Alt>Z", "<Ctrl>z"; nothing for an empty or disabled binding.
std::optional<ParsedCombination> parseGnomeAccelerator(const std::string& text);
// "Mod1+z", "Alt+Shift+Z"; nothing for text that names no key.
std::optional<ParsedCombination> parseSwayCombination(const std::string& text);

}  // namespace tarnlow::lnx
