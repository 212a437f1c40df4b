#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tarnlow {

class Menu;

// Writes a mirror menu tree as text or JSON. Titles are untrusted text: JSON strings are fully
// escaped, and the text form shows control characters as escapes.
class MenuDump {
public:
    // One line per item, indented two spaces per level.
    static void writeText(std::ostream& out, const Menu& menu, int indent = 0);
    // {"app": NAME, "pid": N, "items": [...]}
    static void writeJson(std::ostream& out, const std::string& app, long pid, const Menu& menu);
    static void writeJsonItems(std::ostream& out, const Menu& menu);

    static std::string jsonString(const std::string& text);
    // Control characters as escapes (\n, \r, \t, else \u00XX) and a backslash as two, the
    // rest as it is.
    static std::string printable(const std::string& text);
    // The key equivalent as the Linux desktop names it ("Ctrl+Shift+N", "F11").
    static std::string shortcutText(const std::string& key, std::uint32_t mask);
    // Every item of the tree, at every level.
    static std::size_t countItems(const Menu& menu);
};

}  // namespace tarnlow
