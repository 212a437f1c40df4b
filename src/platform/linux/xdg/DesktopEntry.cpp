/*
 * Reads a desktop entry into key=value pairs and converts values in both directions. A program
 * path passes through two layers: value() undoes the string escapes through unescapeValue, then
 * splitExec undoes the Exec quoting; for writing, quoteExecArgument must run before escapeValue.
 * parse stores values raw, so a broken escape shows only when its key is asked for and then spoils
 * that key alone.
 */
#include "platform/linux/xdg/DesktopEntry.h"

#include <sstream>

#include "platform/Text.h"

namespace tarnlow::lnx {

namespace {

// One set serves both directions: quoteExecArgument puts quotes around an argument that holds one
// of these, and splitExec refuses those it meets outside quotes, once separators and opening
// quotes are dealt with.
bool isReserved(char c) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    return reserved.find(c) != std::string::npos;
}

}  // namespace

// Each backslash is consumed together with the character after it, so \\s becomes a backslash and
// an "s", not a backslash and a space.
std::optional<std::string> DesktopEntry::unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash with nothing after it is the one input that fails.
        if (i + 1 >= value.size()) return std::nullopt;
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Other escapes belong to the Exec quoting, which reads them after this step.
            default: out += '\\'; out += value[i]; break;
        }
    }
    return out;
}

std::string DesktopEntry::escapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // parse trims the text after '=', so a leading space must be written as \s to come
            // back.
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

// A malformed line in any group fails the whole text, though only the pairs of [Desktop Entry] are
// kept. When parsing fails, the reason is written if the caller gave a place for it.
std::optional<DesktopEntry> DesktopEntry::parse(const std::string& text, std::string* reason) {
    auto fail = [reason](const std::string& why) -> std::optional<DesktopEntry> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    DesktopEntry entry;
    std::istringstream in(text);
    std::string raw;
    std::string group;
    bool sawMain = false;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // A lone "[" fails here too, as its last character is no "]"; the substr below can
            // therefore count on two characters at least.
            if (line.back() != ']') return fail("line " + std::to_string(lineNumber) + ": a bad group header");
            group = line.substr(1, line.size() - 2);
            if (group == "Desktop Entry") {
                if (sawMain) return fail("two [Desktop Entry] groups");
                sawMain = true;
            }
            continue;
        }
        auto eq = line.find('=');
        // An empty group means that no header came before this line, or that the header was "[]";
        // a pair has no place in either case.
        if (eq == std::string::npos || group.empty())
            return fail("line " + std::to_string(lineNumber) + ": not a key=value line");
        // Comes after the check above, so the lines of other groups must still be pairs before
        // they are skipped.
        if (group != "Desktop Entry") continue;
        // A localised key stays whole: "Name[de]" is stored under that very name, which
        // localizedValue puts together again.
        std::string key = trimmed(line.substr(0, eq));
        if (key.empty()) return fail("line " + std::to_string(lineNumber) + ": an empty key");
        // A key given twice keeps its first value.
        bool seen = false;
        for (const auto& [k, v] : entry.entries_) seen = seen || k == key;
        if (!seen) entry.entries_.emplace_back(key, trimmed(line.substr(eq + 1)));
    }
    if (!sawMain) return fail("no [Desktop Entry] group");
    return entry;
}

// A key whose value has a broken escape looks the same as a missing one: boolValue then takes its
// fallback and localizedValue goes on to the next form.
std::optional<std::string> DesktopEntry::value(const std::string& key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return unescapeValue(v);
    return std::nullopt;
}

// For "sr_RS.UTF-8@latin" the forms tried are sr_RS@latin, sr_RS, sr@latin and sr, then the key
// without a suffix.
std::optional<std::string> DesktopEntry::localizedValue(const std::string& key, const std::string& locale) const {
    // lang_COUNTRY.ENCODING@MODIFIER; the encoding plays no part.
    std::string rest = locale;
    std::string modifier;
    // The modifier stands after the encoding, so it must be taken off first: cutting at the dot
    // would lose it.
    if (const auto at = rest.find('@'); at != std::string::npos) {
        modifier = rest.substr(at + 1);
        rest.resize(at);
    }
    if (const auto dot = rest.find('.'); dot != std::string::npos) rest.resize(dot);
    std::string lang = rest, country;
    if (const auto underscore = rest.find('_'); underscore != std::string::npos) {
        lang = rest.substr(0, underscore);
        country = rest.substr(underscore + 1);
    }
    std::vector<std::string> tried;
    // "C.UTF-8" has become "C" by now and goes straight to the plain key, as an empty locale does.
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
        if (!country.empty() && !modifier.empty()) tried.push_back(lang + "_" + country + "@" + modifier);
        if (!country.empty()) tried.push_back(lang + "_" + country);
        if (!modifier.empty()) tried.push_back(lang + "@" + modifier);
        tried.push_back(lang);
    }
    for (const auto& suffix : tried)
        if (auto v = value(key + "[" + suffix + "]")) return v;
    return value(key);
}

// Only the exact words count: "True" or "1" gives the fallback.
bool DesktopEntry::boolValue(const std::string& key, bool fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (*v == "true") return true;
    if (*v == "false") return false;
    return fallback;
}

// Collects one argument at a time in current; inArg tells that one has begun, even if it is still
// empty. The line: app --name=%c "my file" %U gives app, --name= and my file: %c vanishes from
// within its argument, while %U stands alone and takes its argument with it.
std::optional<std::vector<std::string>> DesktopEntry::splitExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool dropped = false;  // the argument was a field code alone
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArg && !dropped) args.push_back(current);
            current.clear();
            inArg = false;
            dropped = false;
            continue;
        }
        if (c == '"') {
            // Set before any character is read, so that "" yields an empty argument. Quoted text
            // also joins what touches it: a"b c"d is the single argument ab cd.
            inArg = true;
            bool closed = false;
            // Shares i with the outer loop and stops on the closing quote, which the outer
            // increment then steps over.
            for (++i; i < exec.size(); ++i) {
                char q = exec[i];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q == '\\') {
                    if (i + 1 >= exec.size()) return std::nullopt;
                    char e = exec[++i];
                    // Inside quotes a backslash may stand only before these four characters.
                    if (e != '"' && e != '`' && e != '$' && e != '\\') return std::nullopt;
                    current += e;
                    continue;
                }
                if (q == '%') {
                    if (i + 1 < exec.size() && exec[i + 1] == '%') {
                        current += '%';
                        ++i;
                        continue;
                    }
                    return std::nullopt;  // no field codes inside quotes
                }
                if (q == '`' || q == '$') return std::nullopt;  // must be escaped
                current += q;
            }
            if (!closed) return std::nullopt;
            continue;
        }
        if (c == '%') {
            if (i + 1 >= exec.size()) return std::nullopt;
            char code = exec[++i];
            if (code == '%') {
                current += '%';
                inArg = true;
                continue;
            }
            static const std::string codes = "fFuUdDnNickvm";
            if (codes.find(code) == std::string::npos) return std::nullopt;
            // A field code standing alone expands to nothing here (no files, no icon).
            if (!inArg) dropped = true;
            inArg = true;
            continue;
        }
        if (isReserved(c)) return std::nullopt;  // reserved characters only inside quotes
        current += c;
        inArg = true;
        // Text after a field code makes the argument count again: "%fx" gives "x".
        dropped = false;
    }
    // The last argument has no separator after it to store it.
    if (inArg && !dropped) args.push_back(current);
    return args;
}

// An empty argument becomes "", since without quotes it would vanish from the line. A percent sign
// is doubled with or without quotes, so 100% becomes 100%% and splitExec does not take it for a
// field code.
std::string DesktopEntry::quoteExecArgument(const std::string& argument) {
    bool needsQuotes = argument.empty();
    for (char c : argument) needsQuotes = needsQuotes || isReserved(c);
    std::string out;
    if (needsQuotes) out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
        } else if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    if (needsQuotes) out += '"';
    return out;
}

}  // namespace tarnlow::lnx
