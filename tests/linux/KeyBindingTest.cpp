/*
 * Runs tables of key binding texts through parseKeyBinding and parseMnemonic and compares the
 * results. A text comes in GTK's form, fields split by semicolons with mnemonic, path and
 * accelerator in that order, or in Qt's form, names joined by plus signs. The first test expects a
 * key and its modifiers, the second expects nothing for texts without a usable accelerator, and
 * the third reads the mnemonic from the same two forms.
 */
#include <gtest/gtest.h>

#include "platform/linux/atspi/KeyBinding.h"

namespace tarnlow::lnx {
namespace {

// Each row sets either commandChar or glyph and leaves the other empty. Letters, digits and
// punctuation give a commandChar, with letters in upper case; keys such as the arrows, F11, Return
// and the space bar give a glyph number.
struct Case {
    const char* text;
    std::optional<std::string> commandChar;
    std::optional<std::int64_t> glyph;
    // A sum in which Ctrl has no bit of its own, so plain Ctrl is 0. Shift and Super without Ctrl
    // give 1 + 4 + 8 = 13; with Ctrl added they give 1 + 4 = 5.
    std::int64_t modifiers;
};

// modifiers: Shift 1, Alt 2, Super 4, 8 when Ctrl is absent.
const Case kCases[] = {
    // GTK: mnemonic;path;accelerator
    {"n;<Alt>f:n;<Primary>n", "N", std::nullopt, 0},
    {"w;<Alt>f:w;<Primary><Shift>n", "N", std::nullopt, 1},
    {"f;<Alt>v:f;F11", std::nullopt, 121, 8},
    {"c;<Alt>h:c;F1", std::nullopt, 111, 8},
    {"u;<Alt>e:m:u;<Alt>Up", std::nullopt, 104, 10},
    {"d;<Alt>e:m:d;<Alt>Down", std::nullopt, 106, 10},
    {"l;<Alt>e:m:l;<Alt>Left", std::nullopt, 100, 10},
    {"r;<Alt>e:m:r;<Alt>Right", std::nullopt, 101, 10},
    // The forward Delete key is not Backspace.
    {"d;<Alt>e:d;Delete", std::nullopt, 10, 8},
    {"l;<Alt>e:l;<Primary><Shift>Delete", std::nullopt, 10, 1},
    {"o;<Alt>e:r:o;<Primary><Alt>u", "U", std::nullopt, 2},
    {";;<Control>BackSpace", std::nullopt, 23, 0},
    {";;<Super>Return", std::nullopt, 11, 12},
    {";;Escape", std::nullopt, 27, 8},
    {";;<Primary>space", std::nullopt, 32, 0},
    {";;<Shift><Control> ", std::nullopt, 32, 1},  // the space key given as itself
    {"<Shift><Control> ", std::nullopt, 32, 1},
    {";;Home", std::nullopt, 102, 8},
    {";;<Shift>End", std::nullopt, 105, 9},
    {";;Page_Up", std::nullopt, 98, 8},
    {";;Page_Down", std::nullopt, 107, 8},
    {";;Prior", std::nullopt, 98, 8},
    {";;F13", std::nullopt, 123, 8},
    {";;F14", std::nullopt, 124, 8},
    {";;<Shift>F19", std::nullopt, 146, 9},
    {";;F20", std::nullopt, 0x1017, 8},
    {";;F35", std::nullopt, 0x1026, 8},
    {";;<Primary>Insert", std::nullopt, 0x1027, 0},
    {";;Print", std::nullopt, 0x102E, 8},
    {";;<Shift>Menu", std::nullopt, 0x1035, 9},
    {";;Help", std::nullopt, 103, 8},
    {";;KP_Insert", std::nullopt, 0x1027, 8},
    {";;KP_Delete", std::nullopt, 10, 8},
    {";;KP_Begin", std::nullopt, 28, 8},
    {";;KP_F2", std::nullopt, 112, 8},
    {";;<Primary>KP_5", "5", std::nullopt, 0},
    {";;KP_Separator", ",", std::nullopt, 8},
    {";;<Meta>x", "X", std::nullopt, 10},  // GTK's Meta sits on the Alt key
    {";;<Primary>plus", "+", std::nullopt, 0},
    {";;<Primary>minus", "-", std::nullopt, 0},
    {";;<Primary>1", "1", std::nullopt, 0},
    {";;<Primary>semicolon", ";", std::nullopt, 0},
    {";;<Primary>bracketleft", "[", std::nullopt, 0},
    // Every combination of the four modifiers.
    {";;<Ctrl><Shift><Alt><Super>k", "K", std::nullopt, 7},
    {";;<Ctrl><Shift><Super>k", "K", std::nullopt, 5},
    {";;<Shift><Super>k", "K", std::nullopt, 13},
    {";;<Alt><Super>k", "K", std::nullopt, 14},
    {";;<Shift><Alt><Super>k", "K", std::nullopt, 15},
    {";;<Primary>KP_Add", "+", std::nullopt, 0},
    // Qt's form.
    {"Ctrl+Shift+S", "S", std::nullopt, 1},
    {"Ctrl+S", "S", std::nullopt, 0},
    {"Alt+Up", std::nullopt, 104, 10},
    {"Meta+X", "X", std::nullopt, 12},  // Qt's Meta is Super
    {"Ctrl+Meta+Alt+Shift+K", "K", std::nullopt, 7},
    {"Ins", std::nullopt, 0x1027, 8},
    {"Print", std::nullopt, 0x102E, 8},
    {"Shift+F24", std::nullopt, 0x101B, 9},
    {"Ctrl+Num+5", "5", std::nullopt, 0},
    {"Num+Enter", std::nullopt, 11, 8},
    {"Backspace", std::nullopt, 23, 8},
    {"Ctrl++", "+", std::nullopt, 0},
    {"F11", std::nullopt, 121, 8},
    {"Ctrl+PgDown", std::nullopt, 107, 0},
    {"Shift+Del", std::nullopt, 10, 9},
};

TEST(KeyBinding, ParsesBothToolkitsForms) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        auto binding = parseKeyBinding(c.text);
        // An assert, since the lines below dereference the optional, and reading an empty one
        // would be undefined.
        ASSERT_TRUE(binding.has_value());
        EXPECT_EQ(binding->commandChar, c.commandChar);
        EXPECT_EQ(binding->glyph, c.glyph);
        EXPECT_EQ(binding->modifiers, c.modifiers);
    }
}

TEST(KeyBinding, NoAcceleratorGivesNothing) {
    // A bare "n" is refused although a bare "F11" is accepted in the table above. F0 and F36 lie
    // just outside the function keys, F35 being the highest accepted there. A sequence of two
    // shortcuts, such as "Ctrl+K, Ctrl+C", is refused as a whole rather than cut to its first
    // part.
    for (const char* text : {"", "m;<Alt>f:m;", "<Alt>f;<Alt>f;", "n", "a;b", ";;F36", ";;F0", ";;KP_F5",
                             ";;<Num>5",
                             ";;<Bogus>a", ";;<Primary", "Ctrl+K, Ctrl+C", ";;<Primary>NoSuchKey"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseKeyBinding(text).has_value());
    }
}

TEST(KeyBinding, MnemonicIsTheFirstFieldOrQtsAltAndALetter) {
    // The mnemonic comes back in lower case without surrounding spaces, and must be one character,
    // not one byte: the two-byte ö passes while "ab" does not. Qt's form needs Alt alone with a
    // letter, so "Alt+Up", "Alt++" and "Alt+Shift+R" give nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"n;<Alt>f:n;<Primary>n", "n"},
        {"<Alt>f;;", "f"},
        {"<Alt>F;<Alt>f;", "f"},
        {" o ;;", "o"},
        {"\xC3\xB6;;", "\xC3\xB6"},  // ö
        {";;<Primary>s", std::nullopt},
        {"ab;;", std::nullopt},
        {"<Alt;;", std::nullopt},
        {"<Alt>;;", std::nullopt},
        {"Alt+R", "r"},
        {"Alt+Up", std::nullopt},
        {"Ctrl+R", std::nullopt},
        {"Alt+Shift+R", std::nullopt},
        {"Alt++", std::nullopt},
        {"r", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, mnemonic] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseMnemonic(text), mnemonic);
    }
}

}  // namespace
}  // namespace tarnlow::lnx
