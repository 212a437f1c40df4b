#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnlow {

// Text as the search compares it: code points folded to lower case without accents, so that
// "Édition", "edition" and "EDITION" are equal.
class SearchText {
public:
    // The folded code points of UTF-8 text. Combining marks are dropped; a byte that is no
    // valid UTF-8 becomes U+FFFD, so any text folds.
    static std::u32string fold(std::string_view utf8);
    // The folded words of typed text, split at white space. Words made only of path
    // separators ('>' or '›') are left out: the results show their paths that way.
    static std::vector<std::u32string> words(std::string_view typed);
    // The words joined by one space, in UTF-8: one key for texts that search alike.
    static std::string normalized(std::string_view typed);
    // A letter or digit: what a word is made of.
    static bool isWordCharacter(char32_t c);
    static std::string toUtf8(const std::u32string& text);
};

}  // namespace tarnlow
