/*
 * Prints a menu tree as indented text for people or as JSON for programs. Both writers walk the
 * items in order and call themselves for each submenu, so the output nests as the menu does.
 * Titles pass through an escaper built on one UTF-8 decoder: the text form keeps readable
 * characters as they are, while JSON strings come out in pure ASCII.
 */
#include "MenuDump.h"

#include <cstdio>

#include "platform/Menu.h"
#include "platform/MenuItem.h"

namespace tarnlow {

namespace {

// Code points of a UTF-8 text; a damaged sequence gives U+FFFD for its first byte.
template <class F>
void forEachCodePoint(const std::string& s, F f) {
    // The top bits of the first byte give the length, and each following byte adds six bits. For
    // E2 82 AC, E2 >> 4 is 14, so the length is 3; the value grows from 2 to 0x82 to 0x20AC, the
    // euro sign. A length of 0 marks a byte that cannot start a sequence.
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        // Checked before the loop, so a sequence cut off by the end of the text is never read past
        // it.
        bool good = length != 0 && i + length <= s.size();
        for (std::size_t k = 1; good && k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) good = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!good) {
            // Only one byte is skipped, so good text after the damage is kept: C3 followed by A
            // gives U+FFFD and then A.
            f(U'\uFFFD', s.substr(i, 1));
            ++i;
            continue;
        }
        f(cp, s.substr(i, length));
        i += length;
    }
}

std::string hex4(unsigned value) {
    // Room for a backslash, the u, four digits and the closing zero; the mask makes sure there are
    // never more than four digits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value & 0xFFFF);
    return buffer;
}

std::string keyName(const std::string& key) {
    if (key.empty()) return {};
    char32_t cp = 0;
    forEachCodePoint(key, [&](char32_t c, const std::string&) {
        if (!cp) cp = c;
    });
    // The function keys lie in one unbroken run, so the number is the distance from the first:
    // 0xF708 gives F5, and the last, 0xF726, gives F35.
    if (cp >= 0xF704 && cp <= 0xF726) return std::string(1, 'F') += std::to_string(cp - 0xF704 + 1);
    switch (cp) {
        case 0x0D: return "Return";
        case 0x08: return "Backspace";
        case 0xF728: return "Delete";
        case 0xF727: return "Insert";
        case 0xF72E: return "Print";
        case 0xF72F: return "Scroll Lock";
        case 0xF730: return "Pause";
        case 0xF731: return "Sys Req";
        case 0xF735: return "Menu";
        case 0xF739: return "Clear";
        case 0xF746: return "Help";
        case 0x1B: return "Escape";
        case 0x20: return "Space";
        case 0x09: return "Tab";
        case 0xF700: return "Up";
        case 0xF701: return "Down";
        case 0xF702: return "Left";
        case 0xF703: return "Right";
        case 0xF729: return "Home";
        case 0xF72B: return "End";
        case 0xF72C: return "Page Up";
        case 0xF72D: return "Page Down";
        case 0x23CF: return "Eject";
        default: break;
    }
    std::string upper = key;
    // Only a single ASCII letter is raised, s to S by taking 32 off. Other keys come back
    // unchanged.
    if (upper.size() == 1 && upper[0] >= 'a' && upper[0] <= 'z') upper[0] = static_cast<char>(upper[0] - 32);
    return upper;
}

// Control characters shown as escapes (a line break as \n), and the backslash doubled, so
// that an escape always means one; the rest as it is.
std::string printableText(const std::string& text) {
    std::string out;
    forEachCodePoint(text, [&](char32_t cp, const std::string& bytes) {
        switch (cp) {
            case '\\': out += "\\\\"; return;
            case '\n': out += "\\n"; return;
            case '\r': out += "\\r"; return;
            case '\t': out += "\\t"; return;
            default: break;
        }
        if (cp < 0x20 || cp == 0x7F) out += hex4(static_cast<unsigned>(cp));
        else out += bytes;
    });
    return out;
}

}  // namespace

std::string MenuDump::printable(const std::string& text) { return printableText(text); }

std::string MenuDump::jsonString(const std::string& text) {
    std::string out = "\"";
    forEachCodePoint(text, [&](char32_t cp, const std::string&) {
        switch (cp) {
            case '"': out += "\\\""; return;
            case '\\': out += "\\\\"; return;
            case '\n': out += "\\n"; return;
            case '\r': out += "\\r"; return;
            case '\t': out += "\\t"; return;
            default: break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            out += hex4(static_cast<unsigned>(cp));
        } else {
            const char32_t v = cp - 0x10000;
            out += hex4(0xD800 + static_cast<unsigned>(v >> 10));
            out += hex4(0xDC00 + static_cast<unsigned>(v & 0x3FF));
        }
    });
    return out + "\"";
}

// Without a key the result is empty whatever the mask holds, which is how writeText knows to leave
// the shortcut out. Command and Shift with the key s give Ctrl+Shift+S.
std::string MenuDump::shortcutText(const std::string& key, std::uint32_t mask) {
    if (key.empty()) return {};
    std::string text;
    // Command is Ctrl and Control is Super on this desktop.
    if (mask & modifier::kCommand) text += "Ctrl+";
    if (mask & modifier::kControl) text += "Super+";
    if (mask & modifier::kOption) text += "Alt+";
    if (mask & modifier::kShift) text += "Shift+";
    return text + keyName(key);
}

// Separators count, and so does the item that opens a submenu: File holding New and a separator
// makes 3.
std::size_t MenuDump::countItems(const Menu& menu) {
    std::size_t n = 0;
    for (const auto& item : menu.items()) {
        ++n;
        if (item->submenu()) n += countItems(*item->submenu());
    }
    return n;
}

void MenuDump::writeText(std::ostream& out, const Menu& menu, int indent) {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    for (const auto& item : menu.items()) {
        // A separator is only a line, so its title, state and shortcut are not looked at.
        if (item->isSeparatorItem()) {
            out << pad << "----\n";
            continue;
        }
        std::string line = pad + (item->state() ? "[x] " : "") + printableText(item->title());
        if (item->submenu()) line += " >";
        const std::string shortcut = shortcutText(item->keyEquivalent(), item->keyEquivalentModifierMask());
        if (!shortcut.empty()) line += "    " + shortcut;
        if (!item->isEnabled()) line += "    (disabled)";
        if (item->isAlternate()) line += "    (alternate)";
        out << line << "\n";
        // Comes after the parent's own line has been written, so the children stand below it, two
        // spaces further in.
        if (item->submenu()) writeText(out, *item->submenu(), indent + 1);
    }
}

void MenuDump::writeJsonItems(std::ostream& out, const Menu& menu) {
    out << "[";
    bool first = true;
    for (const auto& item : menu.items()) {
        // The comma goes before each item except the first, as JSON allows none after the last.
        if (!first) out << ",";
        first = false;
        out << "{\"title\":" << jsonString(item->title())
            << ",\"separator\":" << (item->isSeparatorItem() ? "true" : "false")
            << ",\"state\":" << (item->state() ? 1 : 0)
            << ",\"enabled\":" << (item->isEnabled() ? "true" : "false")
            << ",\"key\":" << jsonString(item->keyEquivalent())
            << ",\"mask\":" << item->keyEquivalentModifierMask()
            << ",\"access\":" << jsonString(item->accessKey())
            << ",\"alternate\":" << (item->isAlternate() ? "true" : "false") << ",\"items\":";
        // null means that the item has no submenu, while a submenu without items gives an empty
        // list, so a reader can tell the two apart.
        if (item->submenu()) writeJsonItems(out, *item->submenu());
        else out << "null";
        out << "}";
    }
    out << "]";
}

// The whole menu goes on one line that ends in a line break, since breaks inside titles are
// escaped.
void MenuDump::writeJson(std::ostream& out, const std::string& app, long pid, const Menu& menu) {
    out << "{\"app\":" << jsonString(app) << ",\"pid\":" << pid << ",\"items\":";
    writeJsonItems(out, menu);
    out << "}\n";
}

}  // namespace tarnlow
