/*
 * Encodes single code points as UTF-8 and strips blanks from the ends of a text.
 */
#include "platform/Text.h"

namespace tarnlow {

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, splits into 2, 0x02 and 0x2C and gives the bytes E2 82 AC.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string trimmed(const std::string& text) {
    const char* whitespace = " \t\r";
    const auto begin = text.find_first_not_of(whitespace);
    // Empty or all-blank text stops here; substr would throw if it started at npos.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(whitespace);
    // Both ends are inclusive: " ab" has begin 1 and end 2, hence length 2.
    return text.substr(begin, end - begin + 1);
}

}  // namespace tarnlow
