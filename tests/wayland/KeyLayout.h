#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

// The keyboard layout the virtual keyboard types with (the XKB defaults of the environment,
// "us" unless told otherwise): which key gives a key symbol.
class KeyLayout {
public:
    KeyLayout();
    ~KeyLayout();
    KeyLayout(const KeyLayout&) = delete;
    KeyLayout& operator=(const KeyLayout&) = delete;

    struct Stroke {
        std::uint32_t code = 0;  // evdev
        bool shifted = false;    // on the key's second level
    };
    // A key by its X key symbol name ("Escape", "z", "F5") or a modifier's short name ("alt",
    // "ctrl", "shift", "super").
    std::optional<Stroke> byName(const std::string& name) const;
    std::optional<Stroke> byCharacter(char32_t c) const;

    std::string keymapText() const;
    xkb_keymap* keymap() const { return keymap_; }

    static constexpr std::uint32_t kShiftCode = 42;  // KEY_LEFTSHIFT

private:
    std::optional<Stroke> bySymbol(std::uint32_t keysym) const;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
};
