#include "platform/linux/atspi/KeyBinding.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace tarnlow::lnx {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Modifier names of both toolkits, in lower case, and their bits; "command" is Ctrl.
enum class Mod { Command, Shift, Option, Control, Ignored };

std::optional<Mod> modifierNamed(std::string_view name) {
    const std::string n = lower(name);
    if (n == "primary" || n == "control" || n == "ctrl" || n == "ctl") return Mod::Command;
    if (n == "shift" || n == "shft") return Mod::Shift;
    if (n == "alt" || n == "mod1" || n == "meta" || n == "option") return Mod::Option;
    if (n == "super" || n == "hyper" || n == "mod4" || n == "win") return Mod::Control;
    if (n == "release") return Mod::Ignored;
    return std::nullopt;
}

struct NamedKey {
    const char* name;  // lower case; X keysym names and Qt key names
    std::int64_t glyph;
};

// Named keys that the glyph table can show.
constexpr NamedKey kGlyphKeys[] = {
    {"return", 11},   {"enter", 11},      {"kp_enter", 11}, {"iso_enter", 11},
    {"down", 106},    {"kp_down", 106},   {"up", 104},      {"kp_up", 104},
    {"left", 100},    {"kp_left", 100},   {"right", 101},   {"kp_right", 101},
    {"delete", 23},   {"del", 23},        {"kp_delete", 23}, {"backspace", 23},
    {"escape", 27},   {"esc", 27},        {"space", 32},    {"kp_space", 32},
    {"page_up", 98},  {"prior", 98},      {"pgup", 98},     {"pageup", 98},    {"kp_page_up", 98},
    {"kp_prior", 98}, {"page_down", 107}, {"next", 107},    {"pgdown", 107},   {"pagedown", 107},
    {"kp_page_down", 107}, {"kp_next", 107}, {"home", 102}, {"kp_home", 102},
    {"end", 105},     {"kp_end", 105},    {"xf86eject", 140}, {"eject", 140},
};

struct NamedChar {
    const char* name;  // lower case
    const char* character;
};

// X keysym names (and Qt's words) of printable keys that are not their own character.
constexpr NamedChar kCharKeys[] = {
    {"plus", "+"},        {"minus", "-"},       {"equal", "="},        {"comma", ","},
    {"period", "."},      {"slash", "/"},       {"backslash", "\\"},   {"bracketleft", "["},
    {"bracketright", "]"}, {"braceleft", "{"},  {"braceright", "}"},   {"semicolon", ";"},
    {"colon", ":"},       {"apostrophe", "'"},  {"quoteright", "'"},   {"grave", "`"},
    {"quoteleft", "`"},   {"quotedbl", "\""},   {"asciitilde", "~"},   {"exclam", "!"},
    {"at", "@"},          {"numbersign", "#"},  {"dollar", "$"},       {"percent", "%"},
    {"asciicircum", "^"}, {"ampersand", "&"},   {"asterisk", "*"},     {"parenleft", "("},
    {"parenright", ")"},  {"underscore", "_"},  {"less", "<"},         {"greater", ">"},
    {"question", "?"},    {"bar", "|"},         {"kp_add", "+"},       {"kp_subtract", "-"},
    {"kp_multiply", "*"}, {"kp_divide", "/"},   {"kp_decimal", "."},   {"kp_equal", "="},
    {"tab", "\t"},        {"iso_left_tab", "\t"},
};

// The key part of an accelerator: a glyph, a character, or nothing (a key menus cannot show).
bool applyKey(std::string_view key, KeyBinding& binding) {
    if (key.empty()) return false;
    const std::string n = lower(key);
    for (const auto& k : kGlyphKeys)
        if (n == k.name) {
            binding.glyph = k.glyph;
            return true;
        }
    // F1 to F13 (the glyph table has no higher function keys).
    if ((n[0] == 'f') && n.size() >= 2 && n.size() <= 3 &&
        std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(n.substr(1));
        if (number < 1 || number > 13) return false;
        binding.glyph = 110 + number;
        return true;
    }
    for (const auto& k : kCharKeys)
        if (n == k.name) {
            binding.commandChar = k.character;
            return true;
        }
    // Keypad digits.
    if (n.size() == 4 && n.compare(0, 3, "kp_") == 0 && n[3] >= '0' && n[3] <= '9') {
        binding.commandChar = std::string(1, n[3]);
        return true;
    }
    // One printable character; letters in upper case, as the accessibility interface gives them.
    const unsigned char c0 = static_cast<unsigned char>(key[0]);
    if (key.size() == 1 && std::isprint(c0)) {
        binding.commandChar = std::string(1, static_cast<char>(std::toupper(c0)));
        return true;
    }
    // One non-ASCII character in UTF-8 (a keysym such as "ö" is not named so, but Qt's text is).
    if (c0 >= 0xC0) {
        const std::size_t length = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : 2;
        if (key.size() == length) {
            binding.commandChar = std::string(key);
            return true;
        }
    }
    return false;
}

void applyModifier(Mod mod, KeyBinding& binding) {
    switch (mod) {
        case Mod::Command: binding.modifiers &= ~modifierBits::kNoCommand; break;
        case Mod::Shift: binding.modifiers |= modifierBits::kShift; break;
        case Mod::Option: binding.modifiers |= modifierBits::kOption; break;
        case Mod::Control: binding.modifiers |= modifierBits::kControl; break;
        case Mod::Ignored: break;
    }
}

std::optional<KeyBinding> parseGtk(std::string_view text) {
    KeyBinding binding;
    while (!text.empty() && text.front() == '<') {
        const auto close = text.find('>');
        if (close == std::string_view::npos) return std::nullopt;
        const auto mod = modifierNamed(text.substr(1, close - 1));
        if (!mod) return std::nullopt;
        applyModifier(*mod, binding);
        text.remove_prefix(close + 1);
    }
    if (!applyKey(text, binding)) return std::nullopt;
    return binding;
}

std::optional<KeyBinding> parseQt(std::string_view text) {
    // "Ctrl+Shift+S", "Ctrl++" (the plus key), "Alt+Up"; a sequence of several chords
    // ("Ctrl+K, Ctrl+C") cannot be shown by a menu.
    if (text.find(", ") != std::string_view::npos) return std::nullopt;
    KeyBinding binding;
    std::string_view rest = text;
    while (true) {
        const auto plus = rest.find('+');
        if (plus == std::string_view::npos || plus == 0 || plus + 1 == rest.size()) break;
        const auto mod = modifierNamed(rest.substr(0, plus));
        if (!mod) return std::nullopt;
        applyModifier(*mod, binding);
        rest.remove_prefix(plus + 1);
    }
    if (!applyKey(rest, binding)) return std::nullopt;
    return binding;
}

}  // namespace

std::optional<KeyBinding> parseAccelerator(const std::string& accelerator) {
    const std::string_view text = trim(accelerator);
    if (text.empty()) return std::nullopt;
    if (text.front() == '<') return parseGtk(text);
    if (text.size() > 1 && text.find('+') != std::string_view::npos) return parseQt(text);
    return parseGtk(text);
}

std::optional<KeyBinding> parseKeyBinding(const std::string& text) {
    // GTK: "mnemonic;path;accelerator". Split on the first two semicolons only: the
    // accelerator may itself be the semicolon key.
    const auto first = text.find(';');
    if (first == std::string::npos) {
        // A bare accelerator; a lone unmodified character is a mnemonic, not a shortcut.
        const std::string_view t = trim(text);
        if (t.size() == 1) return std::nullopt;
        return parseAccelerator(text);
    }
    const auto second = text.find(';', first + 1);
    if (second == std::string::npos) return std::nullopt;
    return parseAccelerator(text.substr(second + 1));
}

}  // namespace tarnlow::lnx
