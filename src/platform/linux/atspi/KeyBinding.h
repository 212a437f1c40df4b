#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnlow::lnx {

// An accelerator in the accessibility interface's encoding of key equivalents.
struct KeyBinding {
    // A printable key: its character ("S", "1", "+"), in UTF-8.
    std::optional<std::string> commandChar;
    // A named key: the glyph code that stands for it (Return 11, Page Up 98, F1 111...).
    std::optional<std::int64_t> glyph;
    // Shift 1, Alt 2, Super 4, and 8 when Ctrl is absent.
    std::int64_t modifiers = 8;

    bool operator==(const KeyBinding&) const = default;
};

namespace modifierBits {
inline constexpr std::int64_t kShift = 1;
inline constexpr std::int64_t kOption = 2;   // Alt
inline constexpr std::int64_t kControl = 4;  // Super
inline constexpr std::int64_t kNoCommand = 8;  // Ctrl absent
}  // namespace modifierBits

// Parses the key binding text of an action: GTK's "mnemonic;path;accelerator" (the accelerator
// in GTK's form, "<Primary><Shift>s", "F11", "<Alt>Up"), or a bare accelerator in GTK's or Qt's
// form ("Ctrl+Shift+S", "Alt+Up", "F11"). Nothing when the text names no accelerator or a key
// that menus cannot show.
std::optional<KeyBinding> parseKeyBinding(const std::string& text);

// One accelerator alone, in either form.
std::optional<KeyBinding> parseAccelerator(const std::string& accelerator);

}  // namespace tarnlow::lnx
