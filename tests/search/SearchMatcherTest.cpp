/*
 * Tests how SearchMatcher ranks menu entries for typed text, and how SearchText folds text for
 * comparison. The helpers turn lines such as "Edit > Copy" into entries, load them into a matcher
 * and write the ranked results back as such lines, so that a test compares plain lists of strings.
 * The position of a line becomes the entry's order, which settles ties between equal matches.
 * Expected lists are compared whole, so a missing, extra or misplaced result fails the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/SearchMatcher.h"
#include "search/SearchText.h"

namespace tarnlow {
namespace {

// "Menu › Menu › Title"; a leading "!" marks a disabled entry.
SearchEntry entry(const std::string& written, std::uint64_t order) {
    // "!Edit > Paste" becomes a disabled entry with the path {"Edit"} and the title "Paste".
    SearchEntry e;
    std::string rest = written;
    if (!rest.empty() && rest[0] == '!') {
        e.enabled = false;
        rest.erase(0, 1);
    }
    const std::string sep = " > ";
    std::size_t at;
    // Each piece before a separator is a menu of the path; what is left after the last separator
    // is the title. A line without a separator gives an entry with an empty path.
    while ((at = rest.find(sep)) != std::string::npos) {
        e.path.push_back(rest.substr(0, at));
        rest.erase(0, at + sep.size());
    }
    e.title = rest;
    e.order = order;
    return e;
}

// Reverses entry() except for the "!", so expected results name disabled entries without the mark.
std::string joined(const SearchEntry& e) {
    std::string out;
    for (const auto& p : e.path) out += p + " > ";
    return out + e.title;
}

// All lines go into group 0 with their index as order, so the first line counts as the topmost in
// the menus.
SearchMatcher matcherOf(const std::vector<std::string>& lines) {
    SearchMatcher m;
    std::vector<SearchEntry> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) entries.push_back(entry(lines[i], i));
    m.setGroup(0, std::move(entries));
    return m;
}

// The chosen paths are handed to rank() with the last part being the entry's title, as in {"Edit",
// "Paste"}.
std::vector<std::string> ranked(const SearchMatcher& m, const std::string& typed,
                                const std::vector<std::vector<std::string>>& chosen = {}) {
    std::vector<std::string> out;
    for (const auto& r : m.rank(typed, chosen)) out.push_back(joined(*r.entry));
    return out;
}

// The literals with accents are split because a hex escape takes in all hex digits that follow: in
// "\x89dition" the d would become part of the escape.
const std::vector<std::string> kMenuBar = {
    "File > New Window",
    "File > New Tab",
    "File > Open Recent > notes.txt",
    "Edit > Copy",
    "!Edit > Paste",
    "Edit > Paste Special",
    "Document > Set Filetype > Programming Languages > Python source file",
    "Document > Set Filetype > Programming Languages > Cython source file",
    "Document > Set Filetype > Script > Perl",
    "Document > Set Filetype > Script > Shell script",
    "\xC3\x89" "dition > Pr\xC3\xA9" "f\xC3\xA9" "rences",  // Édition › Préférences
    "Window > New Window",
    "Window > Minimize",
};

TEST(SearchMatcherTest, RanksTheMatchesOfTypedText) {
    const SearchMatcher m = matcherOf(kMenuBar);
    struct Case {
        std::string typed;
        std::vector<std::string> expected;
    };
    // For "nw" the initials of New Window come before New Tab, where both letters lie within
    // "New". "inw" finds nothing although Window holds i, n and w in order, because its i doesn't
    // start a word. "new zzz" finds nothing because one of its words is nowhere in a path.
    const std::vector<Case> cases = {
        {"copy", {"Edit > Copy"}},
        {"COPY", {"Edit > Copy"}},
        // Accents and case on either side.
        {"preferences", {"\xC3\x89" "dition > Pr\xC3\xA9" "f\xC3\xA9" "rences"}},
        {"EDITION PR\xC3\x89", {"\xC3\x89" "dition > Pr\xC3\xA9" "f\xC3\xA9" "rences"}},
        // Every word somewhere in the path, in any order.
        {"filetype python", {"Document > Set Filetype > Programming Languages > Python source file"}},
        {"py filetype", {"Document > Set Filetype > Programming Languages > Python source file"}},
        {"new tab", {"File > New Tab"}},
        {"new zzz", {}},
        // Equal matches keep menu order.
        {"source",
         {"Document > Set Filetype > Programming Languages > Python source file",
          "Document > Set Filetype > Programming Languages > Cython source file"}},
        // The entry's own title before the menus above it.
        {"script", {"Document > Set Filetype > Script > Shell script", "Document > Set Filetype > Script > Perl"}},
        {"win",
         {"File > New Window", "Window > New Window", "Window > Minimize"}},
        // Letters in order: at word starts first.
        {"nw", {"File > New Window", "Window > New Window", "File > New Tab"}},
        // ... from the start of a word.
        {"inw", {}},
        // Disabled entries after the enabled ones.
        {"paste", {"Edit > Paste Special", "Edit > Paste"}},
        // Nothing typed but spaces and path separators: no results.
        {"", {}},
        {"  > \xE2\x80\xBA ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ranked(m, c.typed), c.expected) << "typed: " << c.typed;
}

TEST(SearchMatcherTest, StartOfTitleBeatsWordStartInsideAndLettersInOrder) {
    // Menu order is the reverse of the expected order.
    const SearchMatcher m = matcherOf({
        "View > Total bytes",
        "View > Toggle All Breakpoints",
        "View > Stable",
        "View > New Tab",
        "View > Tab Width",
    });
    // Each entry stands for one kind of match, from best to worst: the title starts with "tab", a
    // later word starts with it, it lies inside a word (Stable), it is made of initials (Toggle
    // All Breakpoints), or its letters are merely scattered in order (Total bytes).
    EXPECT_EQ(ranked(m, "tab"), (std::vector<std::string>{"View > Tab Width", "View > New Tab", "View > Stable",
                                                          "View > Toggle All Breakpoints", "View > Total bytes"}));
}

TEST(SearchMatcherTest, EntriesChosenBeforeForTheSameTextComeFirst) {
    const SearchMatcher m = matcherOf(kMenuBar);
    // The order of this list decides among the chosen entries. File > New Window stands first in
    // the menu bar but was not chosen, so it falls behind both.
    const std::vector<std::vector<std::string>> chosen = {{"Window", "New Window"}, {"File", "New Tab"}};
    EXPECT_EQ(ranked(m, "new", chosen),
              (std::vector<std::string>{"Window > New Window", "File > New Tab", "File > New Window"}));
    // A disabled entry stays below the enabled ones even when chosen before.
    EXPECT_EQ(ranked(m, "paste", {{"Edit", "Paste"}}),
              (std::vector<std::string>{"Edit > Paste Special", "Edit > Paste"}));
}

TEST(SearchMatcherTest, GroupsAreReplacedAsMenusArrive) {
    SearchMatcher m;
    // The group with the higher order numbers arrives first, so the result below shows that
    // ranking goes by the entries' order and not by arrival.
    m.setGroup(1, {entry("Edit > Copy", 100)});
    m.setGroup(0, {entry("File > Copy Path", 1)});
    EXPECT_EQ(ranked(m, "copy"), (std::vector<std::string>{"File > Copy Path", "Edit > Copy"}));
    m.setGroup(1, {entry("Edit > Copy", 100), entry("Edit > Copy Link", 101)});
    // Three entries are the one of group 0 and the two new ones of group 1; had setGroup added
    // instead of replaced, there would be four.
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(ranked(m, "copy"), (std::vector<std::string>{"File > Copy Path", "Edit > Copy", "Edit > Copy Link"}));
}

TEST(SearchTextTest, FoldsCaseAndAccentsOfAnyText) {
    struct Case {
        std::string text, folded;
    };
    // The broken samples fix how many replacement characters come out: one for a lone 0xFF or a
    // lead byte at the end of the text, and three for the three bytes of an encoded surrogate.
    const std::vector<Case> cases = {
        {"\xC3\x89" "dition", "edition"},                  // Édition
        {"e\xCC\x81" "t\xC3\xA9", "ete"},                  // combining acute, then precomposed
        {"Stra\xC3\x9F" "e", "strasse"},                   // ß
        {"\xC5\x92" "uvre", "oeuvre"},                     // Œ
        {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCF\x89\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1"},  // Ωμέγα
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"},                  // Ёлка
        {"\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C", "full"},                            // fullwidth
        // Bytes that are no UTF-8: each becomes U+FFFD, the rest folds.
        {"A\xFF" "B\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
    };
    for (const auto& c : cases) EXPECT_EQ(SearchText::toUtf8(SearchText::fold(c.text)), c.folded) << c.text;
    // Normalizing also trims the ends and makes one space of each run of blanks, tabs included.
    EXPECT_EQ(SearchText::normalized("  Set   FILETYPE\tpy "), "set filetype py");
}

}  // namespace
}  // namespace tarnlow
