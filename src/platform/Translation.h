#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnlow {

// The user's language for the program's own texts. The desktop installs one at start; without
// one (the simulated platform) every text stays as written, in English.
class Translator {
public:
    virtual ~Translator() = default;
    // The text of `context` in the user's language; the text itself when it has no translation.
    virtual std::string translate(const char* context, const char* text) const = 0;
    // The desktop's name of a key or modifier ("Ctrl", "Shift", "PgUp") in the user's language,
    // as the toolkit writes shortcuts.
    virtual std::string keyName(const char* name) const = 0;
};

// For the whole run, before any thread translates; null: none.
void setTranslator(const Translator* translator);

// A text of the program's own in the user's language. Both arguments are literals: the
// translation files are extracted from these calls (as Qt's tools read `translate`).
std::string translate(const char* context, const char* text);

// A key or modifier name in the user's language (see Translator::keyName).
std::string translatedKeyName(const char* name);

// The text with %1 to %9 replaced by the arguments in order; a translation places them where its
// language wants them. A number without an argument stays as written.
std::string withArguments(std::string_view text, std::initializer_list<std::string_view> arguments);

}  // namespace tarnlow
