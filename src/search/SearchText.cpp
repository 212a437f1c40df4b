#include "search/SearchText.h"

#include "platform/Text.h"

namespace tarnlow {

namespace {

// Latin-1 Supplement and Latin Extended-A, U+00C0 to U+017F: the base letters, lower case.
// Letters that are two letters ("æ", "ß") fold to the first of them here and get the second
// from kTwoLetters.
constexpr char kLatin[] =
    "aaaaaaaceeeeiiii"  // C0-CF
    "dnooooo\0ouuuuyts"  // D0-DF: × stays, Þ → t(h), ß → s(s)
    "aaaaaaaceeeeiiii"  // E0-EF
    "dnooooo\0ouuuuyty"  // F0-FF: ÷ stays
    "aaaaaaccccccccdd"  // 100-10F
    "ddeeeeeeeeeegggg"  // 110-11F
    "gggghhhhiiiiiiii"  // 120-12F
    "iiiijjkkklllllll"  // 130-13F (ĳ → i(j))
    "lllnnnnnnnnnoooo"  // 140-14F (ŉ → n, Ŋ ŋ → n)
    "oooorrrrrrssssss"  // 150-15F (Œ œ → o(e))
    "ssttttttuuuuuuuu"  // 160-16F
    "uuuuwwyyyzzzzzzs";  // 170-17F (ſ → s)

char32_t secondLetter(char32_t c) {
    switch (c) {
        case 0xC6: case 0xE6: return U'e';   // æ
        case 0xDF: return U's';              // ß
        case 0xDE: case 0xFE: return U'h';   // þ
        case 0x132: case 0x133: return U'j';  // ĳ
        case 0x152: case 0x153: return U'e';  // œ
        default: return 0;
    }
}

bool isCombiningMark(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// One code point, folded; 0 when it folds to nothing.
char32_t foldOne(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0x17F) {
        const char base = kLatin[c - 0xC0];
        return base ? static_cast<char32_t>(base) : c;
    }
    if (isCombiningMark(c)) return 0;
    // Greek: capitals, and the vowels with tonos or dialytika.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) c += 32;
    switch (c) {
        case 0x386: case 0x3AC: return 0x3B1;
        case 0x388: case 0x3AD: return 0x3B5;
        case 0x389: case 0x3AE: return 0x3B7;
        case 0x38A: case 0x3AF: case 0x3CA: case 0x390: return 0x3B9;
        case 0x38C: case 0x3CC: return 0x3BF;
        case 0x38E: case 0x3CD: case 0x3CB: case 0x3B0: return 0x3C5;
        case 0x38F: case 0x3CE: return 0x3C9;
        case 0x3C2: return 0x3C3;  // final sigma
        default: break;
    }
    // Cyrillic capitals; ё searches as е.
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) c += 80;
    if (c == 0x451) return 0x435;
    // Fullwidth Latin letters and digits.
    if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + U'a';
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0xFF41 + U'a';
    if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFF10 + U'0';
    if (c == 0xA0 || c == 0x2007 || c == 0x202F) return U' ';
    return c;
}

bool isSeparatorWord(const std::u32string& word) {
    for (char32_t c : word)
        if (c != U'>' && c != 0x203A) return false;
    return true;
}

}  // namespace

std::u32string SearchText::fold(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    auto push = [&out](char32_t c) {
        const char32_t folded = foldOne(c);
        if (!folded) return;
        out.push_back(folded);
        if (char32_t second = secondLetter(c)) out.push_back(second);
    };
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            push(b);
            ++i;
            continue;
        }
        std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        char32_t c = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
        bool valid = length != 0 && b < 0xF5 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) valid = false;
            else c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms and surrogates are no characters.
        if (valid && ((length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000) ||
                      (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            valid = false;
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        push(c);
        i += length;
    }
    return out;
}

bool SearchText::isWordCharacter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Latin-1 punctuation and symbols, general punctuation, CJK punctuation, replacement.
    if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    return c != 0xFFFD;
}

std::vector<std::u32string> SearchText::words(std::string_view typed) {
    std::vector<std::u32string> out;
    std::u32string word;
    auto flush = [&] {
        if (!word.empty() && !isSeparatorWord(word)) out.push_back(word);
        word.clear();
    };
    for (char32_t c : fold(typed)) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x3000) flush();
        else word.push_back(c);
    }
    flush();
    return out;
}

std::string SearchText::toUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) out += utf8(c);
    return out;
}

std::string SearchText::normalized(std::string_view typed) {
    std::u32string joined;
    for (const auto& word : words(typed)) {
        if (!joined.empty()) joined.push_back(U' ');
        joined += word;
    }
    return toUtf8(joined);
}

}  // namespace tarnlow
