#pragma once

#include <string>

namespace tarnlow {

// The UTF-8 bytes of one code point.
std::string utf8(char32_t codePoint);

// The text without leading and trailing spaces, tabs and carriage returns.
std::string trimmed(const std::string& text);

}  // namespace tarnlow
