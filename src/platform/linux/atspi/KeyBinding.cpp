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

// Modifier names of both toolkits, in lower case, and their bits; "command" is Ctrl. Qt's
// Meta is the Super key; GTK's <Meta> is the virtual modifier X puts on the Alt key. Qt's
// "Num" marks a keypad key, shown as the key itself (as GTK shows "KP_Add").
enum class Mod { Command, Shift, Option, Control, Ignored };
enum class Form { Gtk, Qt };

std::optional<Mod> modifierNamed(std::string_view name, Form form) {
    const std::string n = lower(name);
    if (n == "primary" || n == "control" || n == "ctrl" || n == "ctl") return Mod::Command;
    if (n == "shift" || n == "shft") return Mod::Shift;
    if (n == "meta") return form == Form::Qt ? Mod::Control : Mod::Option;
    if (n == "alt" || n == "mod1" || n == "option") return Mod::Option;
    if (n == "super" || n == "hyper" || n == "mod4" || n == "win") return Mod::Control;
    if (n == "release") return Mod::Ignored;
    if (n == "num" && form == Form::Qt) return Mod::Ignored;
    return std::nullopt;
}

struct NamedKey {
    const char* name;  // lower case; X keysym names and Qt key names
    std::int64_t glyph;
};

constexpr std::int64_t fnKey(int offset) { return glyphCode::kFunctionKeyGlyphs + offset; }

// Named keys that the glyph table can show: X keysym names and Qt's key names.
constexpr NamedKey kGlyphKeys[] = {
    {"return", glyphCode::kReturn},      {"enter", glyphCode::kReturn},
    {"kp_enter", glyphCode::kReturn},    {"iso_enter", glyphCode::kReturn},
    {"down", glyphCode::kDown},          {"kp_down", glyphCode::kDown},
    {"up", glyphCode::kUp},              {"kp_up", glyphCode::kUp},
    {"left", glyphCode::kLeft},          {"kp_left", glyphCode::kLeft},
    {"right", glyphCode::kRight},        {"kp_right", glyphCode::kRight},
    {"delete", glyphCode::kForwardDelete}, {"del", glyphCode::kForwardDelete},
    {"kp_delete", glyphCode::kForwardDelete}, {"backspace", glyphCode::kBackspace},
    {"escape", glyphCode::kEscape},      {"esc", glyphCode::kEscape},
    {"space", glyphCode::kSpace},        {"kp_space", glyphCode::kSpace},
    {"page_up", glyphCode::kPageUp},     {"prior", glyphCode::kPageUp},
    {"pgup", glyphCode::kPageUp},        {"pageup", glyphCode::kPageUp},
    {"kp_page_up", glyphCode::kPageUp},  {"kp_prior", glyphCode::kPageUp},
    {"page_down", glyphCode::kPageDown}, {"next", glyphCode::kPageDown},
    {"pgdown", glyphCode::kPageDown},    {"pagedown", glyphCode::kPageDown},
    {"kp_page_down", glyphCode::kPageDown}, {"kp_next", glyphCode::kPageDown},
    {"home", glyphCode::kHome},          {"kp_home", glyphCode::kHome},
    {"end", glyphCode::kEnd},            {"kp_end", glyphCode::kEnd},
    {"xf86eject", glyphCode::kEject},    {"eject", glyphCode::kEject},
    {"help", glyphCode::kHelp},          {"clear", glyphCode::kClear},
    {"kp_begin", glyphCode::kClear},  // the keypad's middle key; Qt calls it Clear too
    {"insert", fnKey(0x27)},             {"ins", fnKey(0x27)},
    {"kp_insert", fnKey(0x27)},          {"print", fnKey(0x2E)},
    {"scroll_lock", fnKey(0x2F)},        {"scrolllock", fnKey(0x2F)},
    {"pause", fnKey(0x30)},              {"sys_req", fnKey(0x31)},
    {"sysreq", fnKey(0x31)},             {"menu", fnKey(0x35)},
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
    {"kp_separator", ","}, {"tab", "\t"},       {"iso_left_tab", "\t"}, {"kp_tab", "\t"},
    {"backtab", "\t"},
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
    // F1 to F35, and the keypad's F1 to F4.
    const std::string_view digits = n.compare(0, 4, "kp_f") == 0 ? std::string_view(n).substr(4)
                                    : n[0] == 'f'              ? std::string_view(n).substr(1)
                                                               : std::string_view();
    if (!digits.empty() && digits.size() <= 2 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(std::string(digits));
        if (n[0] == 'k' && number > 4) return false;
        const auto glyph = glyphCode::functionKey(number);
        if (!glyph) return false;
        binding.glyph = *glyph;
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
        const auto mod = modifierNamed(text.substr(1, close - 1), Form::Gtk);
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
        const auto mod = modifierNamed(rest.substr(0, plus), Form::Qt);
        if (!mod) return std::nullopt;
        applyModifier(*mod, binding);
        rest.remove_prefix(plus + 1);
    }
    if (!applyKey(rest, binding)) return std::nullopt;
    return binding;
}

}  // namespace

std::optional<std::int64_t> glyphCode::functionKey(int number) {
    if (number >= 1 && number <= 15) return 110 + number;
    if (number >= 16 && number <= 19) return 127 + number;
    if (number >= 20 && number <= 35) return fnKey(0x04 + number - 1);
    return std::nullopt;
}

std::optional<KeyBinding> parseAccelerator(const std::string& accelerator) {
    // "<Shift><Control> ": the key is the space itself (LibreOffice's non-breaking space), and is
    // no padding to trim.
    const auto close = accelerator.rfind('>');
    if (close != std::string::npos && close + 1 < accelerator.size() &&
        accelerator.find_first_not_of(' ', close + 1) == std::string::npos)
        return parseAccelerator(accelerator.substr(0, close + 1) + "space");
    const std::string_view text = trim(accelerator);
    if (text.empty()) return std::nullopt;
    if (text.front() == '<') return parseGtk(text);
    if (text.size() > 1 && text.find('+') != std::string_view::npos) return parseQt(text);
    return parseGtk(text);
}

std::optional<std::string> parseMnemonic(const std::string& text) {
    const auto semicolon = text.find(';');
    std::string_view field = trim(std::string_view(text).substr(0, semicolon));
    if (semicolon == std::string::npos) {
        // Qt: Alt and one character.
        const auto binding = parseQt(field);
        if (!binding || binding->modifiers != (modifierBits::kOption | modifierBits::kNoCommand) ||
            !binding->commandChar)
            return std::nullopt;
        field = field.substr(field.rfind('+') + 1);
    } else {
        // GTK: modifiers, if any, then the key.
        while (!field.empty() && field.front() == '<') {
            const auto close = field.find('>');
            if (close == std::string_view::npos) return std::nullopt;
            field.remove_prefix(close + 1);
        }
    }
    if (field.empty()) return std::nullopt;
    const unsigned char c0 = static_cast<unsigned char>(field[0]);
    const std::size_t length = c0 < 0x80 ? 1 : c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 0;
    if (length == 0 || field.size() != length) return std::nullopt;
    if (length == 1 && !std::isgraph(c0)) return std::nullopt;
    return lower(field);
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
