/*
 * Checks how numbered places in a text are filled with arguments, and how texts and key names go
 * through an installed translator or stay as they are without one. The translator is shared state,
 * so the test that installs one also removes it.
 */
#include "platform/Translation.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace tarnlow;

TEST(Translation, ArgumentsTakeTheirPlacesOnceWhereverTheTranslationPutsThem) {
    struct Case {
        const char* text;
        std::initializer_list<std::string_view> arguments;
        const char* expected;
    };
    // The text is filled in one pass. With "%2" and "x", the text "%1 and %2" gives "%2 and x";
    // replacing one number after the other would give "x and x". A % without a digit, or a number
    // beyond the arguments, stays as written.
    for (const Case& c : {Case{"%1 offers no menus", {"Geany"}, "Geany offers no menus"},
                          Case{"%2 de %1", {"a", "b"}, "b de a"},
                          // An argument's own % signs are not read again.
                          Case{"%1 and %2", {"%2", "x"}, "%2 and x"},
                          Case{"100% %1", {"sure"}, "100% sure"},
                          Case{"%3 stays", {"a"}, "%3 stays"},
                          Case{"ends in %", {"a"}, "ends in %"},
                          Case{"%1%1", {"ab"}, "abab"}}) {
        EXPECT_EQ(withArguments(c.text, c.arguments), c.expected) << c.text;
    }
}

TEST(Translation, TextsPassThroughTheInstalledTranslatorAndStayEnglishWithoutOne) {
    struct German : Translator {
        std::string translate(const char* context, const char* text) const override {
            static const std::map<std::pair<std::string, std::string>, std::string> known = {
                {{"AppController", "Quit"}, "Beenden"}};
            auto it = known.find({context, text});
            // Unknown pairs return the text itself. The context is part of the key, so Quit under
            // another context stays English.
            return it == known.end() ? text : it->second;
        }
        std::string keyName(const char* name) const override {
            return std::string(name) == "Ctrl" ? "Strg" : name;
        }
    } german;
    EXPECT_EQ(translate("AppController", "Quit"), "Quit");
    setTranslator(&german);
    EXPECT_EQ(translate("AppController", "Quit"), "Beenden");
    EXPECT_EQ(translate("Elsewhere", "Quit"), "Quit");
    EXPECT_EQ(translatedKeyName("Ctrl"), "Strg");
    // The translator is a local object known only by its address, so it must be uninstalled before
    // the test returns.
    setTranslator(nullptr);
    EXPECT_EQ(translatedKeyName("Ctrl"), "Ctrl");
}
