/*
 * Tests SearchHistory, which remembers the menu paths chosen for a typed text in each application,
 * against a storage kept in memory. The tests record choices, read them back through chosen() or
 * parse the stored text, and so check persistence, order and limits. Several histories share one
 * MemoryHistoryStorage in turn, so what a later one knows comes from the text an earlier one
 * saved. Damaged text must be set aside once, after which recording works again.
 */
#include <gtest/gtest.h>

#include "SearchTestSupport.h"
#include "search/SearchHistory.h"

namespace tarnlow::test {
namespace {

using Paths = std::vector<std::vector<std::string>>;

TEST(SearchHistoryTest, ChoicesAreKeptPerApplicationAndTextAcrossRuns) {
    MemoryHistoryStorage storage;
    sim::SimLog log;
    {
        // The inner scope ends this history before the next one opens the same storage, as two
        // runs of the program would.
        SearchHistory history(&storage, log);
        history.record("Editor", "filetype py", {"Document", "Set Filetype", "Python source file"});
        history.record("Editor", "new", {"File", "New"});
        history.record("Editor", "new", {"Window", "New Window"});
        // Titles with tabs, line breaks and backslashes survive the file.
        history.record("Odd\tApp", "x", {"A\\B", "Line\nBreak"});
    }
    SearchHistory again(&storage, log);
    // Case and spacing of the typed text don't count: "  FILETYPE   Py" finds what was recorded
    // under "filetype py".
    EXPECT_EQ(again.chosen("Editor", "  FILETYPE   Py"), (Paths{{"Document", "Set Filetype", "Python source file"}}));
    // The latest choice comes first, so the path recorded last leads the list.
    EXPECT_EQ(again.chosen("Editor", "new"), (Paths{{"Window", "New Window"}, {"File", "New"}}));
    EXPECT_EQ(again.chosen("Odd\tApp", "x"), (Paths{{"A\\B", "Line\nBreak"}}));
    EXPECT_TRUE(again.chosen("Other", "new").empty());
    // The text must match as a whole; the beginning "ne" of "new" finds nothing.
    EXPECT_TRUE(again.chosen("Editor", "ne").empty());
    // Choosing again moves the choice to the front, without a second copy.
    again.record("Editor", "new", {"File", "New"});
    EXPECT_EQ(again.chosen("Editor", "new"), (Paths{{"File", "New"}, {"Window", "New Window"}}));
}

TEST(SearchHistoryTest, StaysWithinItsBounds) {
    MemoryHistoryStorage storage;
    sim::SimLog log;
    SearchHistory history(&storage, log);
    for (std::size_t i = 0; i < SearchHistory::kMaxChoicesPerApplication + 5; ++i)
        history.record("Editor", "item", {"Menu", "Item " + std::to_string(i)});
    // With Editor this makes kMaxApplications + 4 applications, so four must go: Editor and App 0
    // to App 2.
    for (std::size_t a = 0; a < SearchHistory::kMaxApplications + 3; ++a)
        history.record("App " + std::to_string(a), "x", {"Menu", "X"});
    // The next three records each break one limit by one: the text's length, a title's length and
    // the path's depth. App 0 is already pushed out, so accepting one of them would bring it back
    // to the front and fail the check of the front's name below.
    const std::string tooLong(SearchHistory::kMaxTextBytes + 1, 'a');
    history.record("App 0", tooLong, {"Menu", "X"});
    history.record("App 0", "y", {"Menu", tooLong});
    history.record("App 0", "y", std::vector<std::string>(SearchHistory::kMaxPathLength + 1, "Deep"));

    std::vector<SearchHistory::Application> stored;
    std::string reason;
    ASSERT_TRUE(SearchHistory::parse(*storage.text, stored, reason)) << reason;
    ASSERT_EQ(stored.size(), SearchHistory::kMaxApplications);
    // The most recently used application first; the oldest gave way.
    EXPECT_EQ(stored.front().name, "App " + std::to_string(SearchHistory::kMaxApplications + 2));
    EXPECT_EQ(stored.front().choices.size(), 1u);
    EXPECT_EQ(storage.text->find(tooLong), std::string::npos);
    EXPECT_EQ(storage.text->find("Deep"), std::string::npos);

    SearchHistory editor(&storage, log);
    EXPECT_TRUE(editor.chosen("Editor", "item").empty());  // pushed out with its application
    // Without a storage the history lives in memory alone, and the limit on choices still holds
    // there.
    SearchHistory one(nullptr, log);
    for (std::size_t i = 0; i < SearchHistory::kMaxChoicesPerApplication + 5; ++i)
        one.record("Editor", "item", {"Menu", "Item " + std::to_string(i)});
    EXPECT_EQ(one.chosen("Editor", "item").size(), SearchHistory::kMaxChoicesPerApplication);
}

TEST(SearchHistoryTest, ADamagedHistoryIsSetAsideAndTheSearchGoesOnWithout) {
    // The sample with a NUL passes its length of 26 explicitly, because a string built from the
    // bare pointer would end before that byte.
    const std::vector<std::string> damaged = {
        "garbage\n",
        "chose\tnew\tFile\tNew\n",               // a choice before any application
        "app\tEditor\nchose\tnew\n",              // no title
        "app\tEditor\nchose\tnew\tFile\\qNew\n",  // an unknown escape
        "app\tEditor\nchose\tnew\tFile\\",        // an escape cut off
        "app\n",
        std::string("app\tEditor\nchose\tnew\tFile\0\tNew\n", 26),
        "app\tEditor\n" + std::string(SearchHistory::kMaxStoredBytes, '#'),
    };
    for (const auto& text : damaged) {
        MemoryHistoryStorage storage;
        storage.text = text;
        sim::SimLog log;
        SearchHistory history(&storage, log);
        EXPECT_TRUE(history.chosen("Editor", "new").empty());
        // Exactly one reason: opening and then asking must not set the same text aside twice. The
        // message is cut to 60 bytes because the last sample is longer than kMaxStoredBytes.
        EXPECT_EQ(storage.setAsideReasons.size(), 1u) << text.substr(0, 60);
        history.record("Editor", "new", {"File", "New"});
        EXPECT_EQ(history.chosen("Editor", "new"), (Paths{{"File", "New"}}));
    }
}

}  // namespace
}  // namespace tarnlow::test
