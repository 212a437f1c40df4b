#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnlow::lnx {

// The parts of a Desktop Entry file that autostart needs, read and written by the rules of
// the Desktop Entry format.
class DesktopEntry {
public:
    // Nothing when the text is not a desktop entry (no [Desktop Entry] group, a line that is
    // neither a group, a comment nor key=value, a bad escape).
    static std::optional<DesktopEntry> parse(const std::string& text, std::string* reason = nullptr);

    // A key of the [Desktop Entry] group, unescaped as a string value.
    std::optional<std::string> value(const std::string& key) const;
    // A localestring key in the language of a POSIX locale ("de_DE.UTF-8@euro"): Key[lang_COUNTRY@MODIFIER],
    // Key[lang_COUNTRY], Key[lang@MODIFIER], Key[lang], then Key, the first that is there.
    std::optional<std::string> localizedValue(const std::string& key, const std::string& locale) const;
    bool boolValue(const std::string& key, bool fallback) const;

    // The Exec line split into arguments, with its quoting undone and the field codes
    // (%f, %U...) dropped; nothing when its quoting is broken.
    static std::optional<std::vector<std::string>> splitExec(const std::string& exec);
    // One argument quoted for an Exec line: as it is when it holds no reserved character, else
    // in double quotes with " ` $ \ escaped; % always doubled.
    static std::string quoteExecArgument(const std::string& argument);
    // A string value escaped for a desktop file line (\\ \n \t \r, a leading \s).
    static std::string escapeValue(const std::string& value);
    static std::optional<std::string> unescapeValue(const std::string& value);

private:
    std::vector<std::pair<std::string, std::string>> entries_;  // raw values
};

}  // namespace tarnlow::lnx
