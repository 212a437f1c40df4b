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

// Glyph codes of named keys. Where the native numbering has a code it is used (Return 11,
// forward Delete 10, Backspace 23, F1 to F15 111 to 125, F16 to F19 143 to 146, Help 103...);
// keys it lacks (Insert, Print, F20 and up...) take kFunctionKeyGlyphs plus their offset in the
// native menu's function-key range (Insert is U+F727: 0x1000 + 0x27).
namespace glyphCode {
inline constexpr std::int64_t kReturn = 11;
inline constexpr std::int64_t kForwardDelete = 10;
inline constexpr std::int64_t kBackspace = 23;
inline constexpr std::int64_t kEscape = 27;
inline constexpr std::int64_t kClear = 28;
inline constexpr std::int64_t kSpace = 32;
inline constexpr std::int64_t kPageUp = 98;
inline constexpr std::int64_t kLeft = 100;
inline constexpr std::int64_t kRight = 101;
inline constexpr std::int64_t kHome = 102;
inline constexpr std::int64_t kHelp = 103;
inline constexpr std::int64_t kUp = 104;
inline constexpr std::int64_t kEnd = 105;
inline constexpr std::int64_t kDown = 106;
inline constexpr std::int64_t kPageDown = 107;
inline constexpr std::int64_t kEject = 140;
inline constexpr std::int64_t kFunctionKeyGlyphs = 0x1000;
// The glyph of function key F`number` (1 to 35), or nothing.
std::optional<std::int64_t> functionKey(int number);
}  // namespace glyphCode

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

// The access key (mnemonic) of a key binding text, in lower case: GTK's first field ("f",
// "<Alt>f"), or Qt's bare "Alt+F" (which MenuShape tells apart from a shortcut). Nothing when
// the text names none.
std::optional<std::string> parseMnemonic(const std::string& text);

// One accelerator alone, in either form.
std::optional<KeyBinding> parseAccelerator(const std::string& accelerator);

}  // namespace tarnlow::lnx
