/*
 * Finds the key, and whether Shift is needed, that produces a character or a named key symbol in
 * the default XKB keymap. byName() and byCharacter() turn their input into a key symbol, and
 * bySymbol() searches the keymap for it. Codes come out as evdev codes; no value means that the
 * layout has no such key within reach.
 */
#include "KeyLayout.h"

#include <stdexcept>
#include <xkbcommon/xkbcommon.h>

namespace {
// xkbcommon numbers keys as the X server does: evdev code + 8.
constexpr std::uint32_t kXkbOffset = 8;
}  // namespace

KeyLayout::KeyLayout() {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context_) keymap_ = xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Also reached when the context failed, as keymap_ is then still null. The destructor doesn't
    // run after a throwing constructor, so the context is released here.
    if (!keymap_) {
        xkb_context_unref(context_);
        throw std::runtime_error("no XKB keymap (is xkb-data installed?)");
    }
}

KeyLayout::~KeyLayout() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::string KeyLayout::keymapText() const {
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string result = text ? text : "";
    // xkbcommon hands over a string from malloc, so free() is the match for it, after the copy is
    // made.
    free(text);
    return result;
}

std::optional<KeyLayout::Stroke> KeyLayout::byName(const std::string& name) const {
    static const struct {
        const char* alias;
        const char* symbol;
    } aliases[] = {{"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"},
                   {"shift", "Shift_L"}, {"super", "Super_L"}, {"meta", "Super_L"}};
    std::string symbolName = name;
    for (const auto& a : aliases)
        if (name == a.alias) symbolName = a.symbol;
    // The exact spelling goes first so that "A" and "a" stay different keys; ignoring case is the
    // fallback, which lets "escape" find Escape.
    xkb_keysym_t sym = xkb_keysym_from_name(symbolName.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) sym = xkb_keysym_from_name(symbolName.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    return bySymbol(sym);
}

std::optional<KeyLayout::Stroke> KeyLayout::byCharacter(char32_t c) const {
    if (c == U'\n') return bySymbol(XKB_KEY_Return);
    if (c == U'\t') return bySymbol(XKB_KEY_Tab);
    xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    return bySymbol(sym);
}

std::optional<KeyLayout::Stroke> KeyLayout::bySymbol(std::uint32_t keysym) const {
    // The first two levels only: the plain key and the key with Shift.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        // Levels are the outer loop, so a plain key anywhere wins over a shifted one. On a "us"
        // layout "A" is missing from level 0 and found on level 1 at XKB code 38, which gives
        // evdev code 30 with shifted set.
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= xkb_keymap_max_keycode(keymap_);
             ++key) {
            // Codes below 8 have no evdev counterpart and would wrap around in the unsigned
            // subtraction. Only the first layout, number 0, is searched.
            if (key < kXkbOffset || xkb_keymap_num_levels_for_key(keymap_, key, 0) <= level) continue;
            const xkb_keysym_t* syms = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms);
            for (int i = 0; i < count; ++i)
                if (syms[i] == keysym) return Stroke{key - kXkbOffset, level == 1};
        }
    }
    return std::nullopt;
}
