/*
 * Checks searching a mirrored menu bar by typing, against the simulated application in
 * SearchWorld. A MenuSearchProvider begins a search, its collector reads the application's menus
 * on another thread, takeArrivals() brings what was read into the search, and resultsFor() matches
 * the typed text against it. Results are complete only after waitUntilRead() and then
 * takeArrivals(). To see the states in between, request hooks slow or block the collector, telling
 * it from the test by thread id, while request counts show what a search costs the application.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "SearchTestSupport.h"
#include "platform/MenuItem.h"
#include "search/MenuSearch.h"
#include "search/MenuSearchProvider.h"

namespace tarnlow::test {
namespace {

// Result titles; "(disabled)" and "(checked)" follow where they apply.
std::vector<std::string> shown(const std::vector<std::shared_ptr<MenuItem>>& results) {
    // The marks come in a fixed order, so a command that is both reads "Title (disabled)
    // (checked)".
    std::vector<std::string> out;
    for (const auto& r : results)
        out.push_back(r->title() + (r->isEnabled() ? "" : " (disabled)") + (r->state() ? " (checked)" : ""));
    return out;
}

// Polls every 10 ms for up to 500 rounds, about five seconds. The condition is asked once more at
// the end, even after it held, so it has to stay true and must not change anything when called.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

TEST(MenuSearchTest, FindsEveryCommandOfTheMenuBarAndChoosesItLikeTheMirror) {
    SearchWorld w;
    MemoryHistoryStorage storage;
    MenuSearchProvider provider(*w.mirror, w.defaults, &storage, w.log);
    // The callback for news is empty because this test waits for the read itself.
    auto search = provider.beginSearch(w.mirror->menu(), " > ", [] {});
    ASSERT_NE(search, nullptr);
    // The order matters: first the read ends, then the search takes in what it brought.
    provider.collector().waitUntilRead();
    search->takeArrivals();

    struct Case {
        std::string typed;
        std::vector<std::string> expected;
    };
    // Matching ignores case and covers the whole path: "filetype" finds the Python command through
    // a submenu above it, though its own title lacks the word.
    const std::vector<Case> cases = {
        {"python", {"Document > Set Filetype > Programming Languages > Python source file"}},
        // A submenu is no result; its commands are.
        {"open recent", {"File > Open Recent > notes.txt"}},
        {"filetype",
         {"Document > Set Filetype > Programming Languages > Python source file",
          "Document > Set Filetype > Programming Languages > C source file", "Document > Set Filetype > None"}},
        {"print", {"File > Print (disabled)"}},
        {"wrap", {"Edit > Word Wrap (checked)"}},
        // Neither Tarnlow's own menu nor separators.
        {"quit", {}},
        {"-", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(search->resultsFor(c.typed)), c.expected) << c.typed;

    // Both words must match: "filetype" alone gave three commands, and "py" leaves one of them.
    auto results = search->resultsFor("filetype py");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->keyEquivalent(), "");
    // chose() records the choice for the history; the command itself runs only with
    // performAction().
    search->chose(*results[0], "filetype py");
    EXPECT_TRUE(results[0]->performAction());
    ASSERT_EQ(w.ax.presses().size(), 1u);
    // The application sees the item's own title, not the path shown in the results.
    EXPECT_EQ(w.ax.presses()[0].title, "Python source file");

    // Chosen for the same text, it comes first from now on, also in a later search.
    search->chose(*search->resultsFor("source")[1], "source");
    search.reset();
    auto again = provider.beginSearch(w.mirror->menu(), " > ", [] {});
    provider.collector().waitUntilRead();
    again->takeArrivals();
    EXPECT_EQ(shown(again->resultsFor("Source")),
              (std::vector<std::string>{"Document > Set Filetype > Programming Languages > C source file",
                                        "Document > Set Filetype > Programming Languages > Python source file"}));
    // One save for each of the two chose() calls.
    EXPECT_EQ(storage.saves, 2);
    const auto messages = w.log.messages();
    EXPECT_FALSE(std::any_of(messages.begin(), messages.end(),
                             [](const std::string& m) { return m.find("take long") != std::string::npos; }));
}

TEST(MenuSearchTest, ASlowReadSaysOnceHowFarItGotAndItsEndIsAnnounced) {
    SearchWorld w;
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    // With 3 ms added to each request of the collector, the 20 ms are used up after about seven
    // requests.
    provider.collector().setLongRead(std::chrono::milliseconds(20));
    const auto mainThread = std::this_thread::get_id();
    w.ax.setRequestHook([&](const sim::SimRequest&) {
        // Only the collector is slowed; requests made on the test's thread pass at once.
        if (std::this_thread::get_id() != mainThread) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });
    // Atomic, as the callback may run on another thread than the one polling it. It also runs for
    // arrivals during the read, so it looks at reading() to recognise the end.
    std::atomic<bool> endAnnounced{false};
    auto search = provider.beginSearch(w.mirror->menu(), " > ", [&] {
        if (!provider.collector().reading()) endAnnounced = true;
    });
    search->takeArrivals();
    EXPECT_TRUE(search->reading());
    EXPECT_TRUE(search->resultsFor("python").empty());
    ASSERT_TRUE(eventually([&] { return endAnnounced.load(); }));
    // The end is news even where nothing more arrived with it.
    EXPECT_TRUE(search->takeArrivals());
    EXPECT_FALSE(search->reading());
    // The end is reported a single time; with nothing new since, the answer is false.
    EXPECT_FALSE(search->takeArrivals());
    EXPECT_EQ(search->resultsFor("python").size(), 1u);
    // The hook refers to mainThread, which is destroyed before the provider and its collector, so
    // it must be gone by then.
    w.ax.setRequestHook(nullptr);

    // "Editor's menus take long to search: R of 3 menus and N items read so far."
    auto told = [](const std::string& m) {
        unsigned read = 0, menus = 0, items = 0;
        char end = 0;
        // The count reaches 4 only if the text matches up to a character after "far". As sscanf is
        // lax about spaces and ignores what follows, the message is also rebuilt from its numbers
        // and compared whole.
        return std::sscanf(m.c_str(), "Editor's menus take long to search: %u of %u menus and %u items read so far%c",
                           &read, &menus, &items, &end) == 4 &&
               read <= 3 && menus == 3 && items > 0 && end == '.' &&
               m == "Editor's menus take long to search: " + std::to_string(read) + " of 3 menus and " +
                        std::to_string(items) + " items read so far.";
    };
    const auto messages = w.log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), told), 1) << ::testing::PrintToString(messages);
}

TEST(MenuSearchTest, TypingSearchesOnlyTheMirrorsMenuAndOnlyWhileTheSettingIsOn) {
    SearchWorld w;
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    // Null for a foreign menu even though the setting is on.
    EXPECT_EQ(provider.beginSearch(Menu::create("Other"), " > ", [] {}), nullptr);
    w.defaults.setBool(HKTypeToSearchKey, false);
    EXPECT_EQ(provider.beginSearch(w.mirror->menu(), " > ", [] {}), nullptr);
    // The setting is looked at in each beginSearch(), so switching it works without a new
    // provider.
    w.defaults.setBool(HKTypeToSearchKey, true);
    EXPECT_NE(provider.beginSearch(w.mirror->menu(), " > ", [] {}), nullptr);
}

TEST(MenuSearchTest, NothingIsReadWhileTheUserOnlyUsesTheMenus) {
    // Opens two submenus as a user would, through the delegate's update, and returns how many
    // requests the application has received.
    auto useMenus = [](SearchWorld& w) {
        for (const char* title : {"File", "Document"}) {
            auto& submenu = *w.mirror->menu()->itemWithTitle(title)->submenu();
            submenu.delegate()->menuNeedsUpdate(submenu);
        }
        return w.ax.counts().total();
    };
    // Each case has its own world, so neither count is lowered by what the other has already read.
    SearchWorld plain;
    const long without = useMenus(plain);
    SearchWorld searching;
    MenuSearchProvider provider(*searching.mirror, searching.defaults, nullptr, searching.log);
    EXPECT_EQ(useMenus(searching), without);
    EXPECT_FALSE(provider.collector().reading());
}

TEST(MenuSearchTest, CommandsArriveMenuByMenuAndAMenuWithNothingAtHandComesFirst) {
    SearchWorld w;
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    const auto mainThread = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Let go however the test ends: the collector is joined when the provider goes.
    std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> letGo(&release, [](std::promise<void>* p) {
        // The deleter frees nothing, since the promise lives on the stack; it only fulfils it.
        // Fulfilling a promise twice throws, which is swallowed here.
        try {
            p->set_value();
        } catch (const std::future_error&) {
        }
    });
    // Lets only the first matching request block, and tells the test that the collector has got as
    // far as Edit.
    std::atomic<bool> held{false};
    // Held as Edit is read afresh.
    w.ax.setRequestHook([&](const sim::SimRequest& r) {
        // The exchange comes last in the condition, so requests for other items leave the flag
        // unset.
        if (std::this_thread::get_id() != mainThread && r.element == "\"Copy\"" && !held.exchange(true))
            released.wait();
    });
    std::atomic<int> arrivals{0};
    auto search = provider.beginSearch(w.mirror->menu(), " > ", [&] { ++arrivals; });

    // The menus read ahead are searched at once; Document, whose commands lie below its first
    // level, comes first, then File, while Edit is read.
    search->takeArrivals();
    EXPECT_EQ(shown(search->resultsFor("copy")), (std::vector<std::string>{"Edit > Copy"}));
    EXPECT_TRUE(search->resultsFor("python").empty());
    // Both waits are needed: the first shows the collector is stuck in Edit, the second that two
    // menus were delivered before it.
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    ASSERT_TRUE(eventually([&] { return arrivals.load() >= 2; }));
    EXPECT_TRUE(search->takeArrivals());
    EXPECT_EQ(search->resultsFor("python").size(), 1u);
    EXPECT_EQ(shown(search->resultsFor("notes")), (std::vector<std::string>{"File > Open Recent > notes.txt"}));
    // While Edit is being read, its commands from the read-ahead stay in the results.
    EXPECT_EQ(shown(search->resultsFor("copy")), (std::vector<std::string>{"Edit > Copy"}));

    // Runs the deleter now, which lets the collector go on; the pointer is then empty and does
    // nothing at the end of the test.
    letGo.reset();
    provider.collector().waitUntilRead();
    search->takeArrivals();
    // Still a single entry: the fresh read of Edit replaces the earlier one instead of adding to
    // it.
    EXPECT_EQ(shown(search->resultsFor("copy")), (std::vector<std::string>{"Edit > Copy"}));
    w.ax.setRequestHook(nullptr);
}

// Searches with the collector held at its first request: `before` sees what is there at once,
// `after` what the read brought.
void searchHeld(SearchWorld& w, MenuSearchProvider& provider, const std::function<void(PopUpSearch&)>& before,
                const std::function<void(PopUpSearch&)>& after) {
    // `before` must not wait for the collector, which is released only after it returns; waiting
    // there would hang the test.
    const auto mainThread = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every request off the main thread waits here until the release; after that the waits return
    // at once, so one shared future serves the whole read.
    w.ax.setRequestHook([&](const sim::SimRequest&) {
        if (std::this_thread::get_id() != mainThread) released.wait();
    });
    auto search = provider.beginSearch(w.mirror->menu(), " > ", [] {});
    search->takeArrivals();
    before(*search);
    release.set_value();
    provider.collector().waitUntilRead();
    // The hook refers to locals of this function, so it is removed before returning, once the read
    // has ended.
    w.ax.setRequestHook(nullptr);
    search->takeArrivals();
    after(*search);
}

const std::vector<std::string> kPythonOn{"Document > Set Filetype > Programming Languages > Python source file"};
const std::vector<std::string> kPythonOff{
    "Document > Set Filetype > Programming Languages > Python source file (disabled)"};
// The simulator names an item by its path with slashes, unlike the " > " the searches here join
// titles with.
constexpr const char* kPython = "Document/Set Filetype/Programming Languages/Python source file";

TEST(MenuSearchTest, ALaterSearchShowsTheLastReadOfThatMenuBarAtOnceAndReadsItAfresh) {
    SearchWorld w;
    // Made after the menus were read ahead: nothing below them is at hand.
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    searchHeld(w, provider, [](PopUpSearch& s) { EXPECT_TRUE(s.resultsFor("python").empty()) << "never read"; },
               [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOn); });
    // Kept from the last read, it shows before anything is read; the fresh read replaces it.
    w.ax.setEnabled(w.pid, kPython, false);
    searchHeld(w, provider, [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOn); },
               [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOff); });
}

TEST(MenuSearchTest, WhatALaterSearchShowsAtOnceFollowsTheShortcutSettingChangedSince) {
    SearchWorld w;
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    const auto shortcutOfNew = [](PopUpSearch& s) {
        // The quotes tell a command without a shortcut, "''", from a command that was not found,
        // "(none)".
        const auto results = s.resultsFor("new");
        return results.empty() ? std::string("(none)") : "'" + results.front()->keyEquivalent() + "'";
    };
    searchHeld(w, provider, [](PopUpSearch&) {}, [&](PopUpSearch& s) { EXPECT_EQ(shortcutOfNew(s), "''"); });
    // Kept from a read made without shortcuts, and not read ahead again: shown at once, it would
    // lack the shortcut now on.
    w.mirror->setReadAhead(false);
    w.mirror->setKeyEquivalents(true);
    w.mirror->waitForCacheReaders();
    // At once, either no result or the right shortcut will do; only the command without its
    // shortcut is wrong.
    searchHeld(w, provider, [&](PopUpSearch& s) { EXPECT_NE(shortcutOfNew(s), "''") << "at once"; },
               [&](PopUpSearch& s) { EXPECT_EQ(shortcutOfNew(s), "'n'"); });
}

TEST(MenuSearchTest, AWindowsFirstSearchShowsAtOnceWhatWasReadBelowTheMenusReadAhead) {
    SearchWorld w;
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    // Kept so that the test can return to this window after opening another.
    const std::uint64_t first = w.ax.activeWindow(w.pid);
    // Searched in once: its new windows' submenus are read with the menus read ahead.
    searchHeld(w, provider, [](PopUpSearch&) {}, [](PopUpSearch&) {});
    // A second window, titled alike, whose Python is disabled.
    std::string fixture = kEditor;
    // The quoted title is 20 characters long, 18 and two quotes, so exactly it is replaced, with
    // "disabled" put behind.
    fixture.replace(fixture.find("\"Python source file\""), 20, "\"Python source file\" disabled");
    w.ax.openWindow(w.pid, fixture);
    // Makes the mirror take up the new window; the wait below lets its read-ahead finish before
    // the search begins.
    w.mirror->update();
    w.mirror->waitForCacheReaders();
    // The first check runs with the collector still held, so the disabled state can only come from
    // the read-ahead.
    searchHeld(w, provider, [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOff); },
               [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOff); });
    // Each window's own, never one merely titled alike.
    w.ax.activateWindow(first);
    w.mirror->update();
    w.mirror->waitForCacheReaders();
    searchHeld(w, provider, [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOn); },
               [](PopUpSearch& s) { EXPECT_EQ(shown(s.resultsFor("python")), kPythonOn); });
}

TEST(MenuSearchTest, ReadingAheadCostsNothingMoreWhereTheUserNeverSearches) {
    // What a new window's read-ahead asks: without search, in an application searched in only
    // while the setting was on, and in one searched in.
    auto newWindow = [](SearchWorld& w) {
        // Clears what the world asked so far, so the total covers just the new window.
        w.ax.resetCounts();
        w.ax.openWindow(w.pid, kEditor);
        w.mirror->update();
        w.mirror->waitForCacheReaders();
        return w.ax.counts().total();
    };
    SearchWorld plain;
    // The yardstick for the cases below: the same window in a world without a search provider.
    const long without = newWindow(plain);

    SearchWorld never;
    MenuSearchProvider neverSearched(*never.mirror, never.defaults, nullptr, never.log);
    EXPECT_EQ(newWindow(never), without);
    EXPECT_EQ(neverSearched.collector().kept()->size(), 0u);

    SearchWorld off;
    MenuSearchProvider offProvider(*off.mirror, off.defaults, nullptr, off.log);
    // The returned search is dropped at once, yet the read goes on to its end and its result stays
    // with the collector.
    offProvider.beginSearch(off.mirror->menu(), " > ", [] {});
    offProvider.collector().waitUntilRead();
    const std::size_t kept = offProvider.collector().kept()->size();
    off.defaults.setBool(HKTypeToSearchKey, false);
    EXPECT_EQ(offProvider.beginSearch(off.mirror->menu(), " > ", [] {}), nullptr);
    EXPECT_EQ(newWindow(off), without);
    // With the setting off, the new window adds nothing to what was kept and takes nothing away.
    EXPECT_EQ(offProvider.collector().kept()->size(), kept);

    // Chosen in before, in an earlier run: searched in.
    SearchWorld before;
    MemoryHistoryStorage storage;
    // The history is filled before the provider is made. One remembered choice in "Editor" is
    // enough to mark it as searched in, without any search in this run.
    storage.text = SearchHistory::format({{"Editor", {{"copy", {"Edit", "Copy"}}}}});
    MenuSearchProvider searched(*before.mirror, before.defaults, &storage, before.log);
    EXPECT_GT(newWindow(before), without);
    EXPECT_GT(searched.collector().kept()->size(), 0u);
}

TEST(MenuSearchTest, AnApplicationThatDoesNotAnswerCostsOneTimeLimit) {
    SearchWorld w;
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    // A short limit keeps the test quick, as the collector really waits it out.
    w.ax.setHangTimeLimit(std::chrono::milliseconds(20));
    w.ax.setHung(w.pid, true);
    // Leaves out the requests made while the world was set up, so that the count of 1 below is the
    // search's alone.
    w.ax.resetCounts();

    // Returns although the application hangs, because the asking is left to the collector.
    auto search = provider.beginSearch(w.mirror->menu(), " > ", [] {});
    // The main thread asks the application nothing.
    EXPECT_EQ(w.ax.counts(std::this_thread::get_id()).total(), 0);
    provider.collector().waitUntilRead();
    // One request waited out the time limit; nothing more was asked.
    EXPECT_EQ(w.ax.counts().total(), 1);
    const auto messages = w.log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("did not answer") != std::string::npos; }));
    // What the mirror had read ahead is still found.
    search->takeArrivals();
    EXPECT_EQ(shown(search->resultsFor("copy")), (std::vector<std::string>{"Edit > Copy"}));
}

TEST(MenuSearchTest, AMenuThatHoldsItselfIsReadOnceOnEachWayDown) {
    // "Again" points back to the menu it sits in, so following it without a stop would never end.
    SearchWorld w(R"(
menubar
  "File"
    menu id=files
      "New"
      "Again"
        ref=files
)");
    MenuSearchProvider provider(*w.mirror, w.defaults, nullptr, w.log);
    auto search = provider.beginSearch(w.mirror->menu(), " > ", [] {});
    provider.collector().waitUntilRead();
    search->takeArrivals();
    // The menu is listed once directly and once through "Again", then not entered a further time:
    // there is no "File > Again > Again > New".
    EXPECT_EQ(shown(search->resultsFor("new")), (std::vector<std::string>{"File > New", "File > Again > New"}));
}

}  // namespace
}  // namespace tarnlow::test
