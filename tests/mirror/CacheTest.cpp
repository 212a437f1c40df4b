/*
 * Runs the menu mirror against a simulated accessibility service and checks which menus are read
 * ahead, when an opened menu comes from the cache, and what happens when applications hang, fail
 * or are relaunched. update() rebuilds the menu bar and hands menus to a background reader;
 * waitForCacheReaders() lets it finish, after which cachedTitles() shows what was stored. Where a
 * menu came from is told by the AXChildren requests of the main thread: none means the cache, more
 * than none a live read. Counts are therefore reset just before the step being measured.
 */
#include "MirrorTestSupport.h"

#include <atomic>
#include <future>
#include <set>

namespace tarnlow::test {
namespace {

// Window is a title refused for reading ahead, so with the Apple menu hidden this fixture normally
// yields entries for TextEdit, File and Edit, in menu bar order. The id lets a test address the
// File menu as "#filemenu", and Open Recent supplies a nested submenu.
const char* kTextEdit = R"(
menubar
  "Apple"
    menu
      "About This Mac"
  "TextEdit"
    menu
      "Quit TextEdit"
  "File"
    menu id=filemenu
      "New"
      "Open Recent"
        menu
          "a.txt"
      "Close"
  "Edit"
    menu
      "Copy"
      "Paste"
  "Window"
    menu
      "Minimize"
)";

// Requests made by threads other than this one.
sim::RequestCounts readerCounts(const sim::SimAccessibility& ax) {
    // Subtracts the calling thread's own requests from the total, so it has to be called on the
    // test's main thread; elsewhere the rebuild's requests would be counted as the reader's.
    return ax.counts() - ax.counts(std::this_thread::get_id());
}

TEST_F(MirrorTest, WhichMenusAreReadAhead) {
    ax.launch("Any", "");
    makeMirror();
    struct Case {
        std::string app;
        std::string title;
        bool cached;
    };
    // Both names are compared exactly, including case: "Window" is refused but "window" accepted,
    // and "FileMaker" is refused but "Filemaker" accepted. Some refusals hold for one pair only:
    // Finder loses Edit but keeps File, and Papers loses History but keeps File, whereas "Papers
    // 2" loses File as well.
    const Case cases[] = {
        {"TextEdit", "File", true},
        {"TextEdit", "", false},
        {"TextEdit", "Window", false},
        {"TextEdit", "window", true},
        {"Finder", "Edit", false},
        {"Finder", "File", true},
        {"TextEdit", "Edit", true},
        {"TextEdit", "Recent Items", false},
        {"TextEdit", "Open Recent", false},
        {"TextEdit", "History", false},
        {"TextEdit", "Bookmarks", false},
        {"Mail", "File", false},
        {"Papers 2", "File", false},
        {"Papers", "File", true},
        {"Papers", "History", false},
        {"PapersX", "File", true},
        {"Safari", "File", false},
        {"Xcode", "File", false},
        {"Microsoft Word", "Format", false},
        {"Microsoft Word 2", "Format", true},
        {"Thunderbird", "File", false},
        {"FileMaker Pro", "File", false},
        {"FileMaker", "File", false},
        {"Filemaker", "File", true},
        {"Avid Media Composer", "File", false},
        {"IBM Lotus Symphony", "File", false},
    };
    long pid = 0;
    for (const auto& c : cases) {
        // menuShouldBeCached() is given only the item, so the application has to come from what is
        // running. Quitting the previous one leaves the new launch as the one asked about; pid is
        // 0 in the first round, when the loop has launched nothing yet.
        if (pid) ax.quit(pid);
        pid = ax.launch(c.app, "");
        EXPECT_EQ(mirror->menuShouldBeCached(*MenuItem::create(c.title)), c.cached) << c.app << " / " << c.title;
    }
}

TEST_F(MirrorTest, FirstRebuildCachesAcceptedMenusInOrder) {
    ax.launch("TextEdit", kTextEdit);
    makeMirror();
    // Has to be set before the rebuild, which is what hands the menus over; the Apple menu then
    // comes first in the cached list.
    mirror->setShowAppleMenu(true);
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{kApple, "TextEdit", "File", "Edit"}));

    // The Apple placeholder keeps its title and finds the entry stored under the logo.
    Menu& apple = *root().itemAt(0)->submenu();
    EXPECT_EQ(apple.title(), "Apple");
    EXPECT_TRUE(mirror->cacheExistsForMenu(apple));
    EXPECT_FALSE(mirror->cacheExistsForMenu(*top("Window")->submenu()));
    ax.resetCounts();
    open(root().itemAt(0));
    EXPECT_EQ(titles(apple), (std::vector<std::string>{"About This Mac"}));
    // The submenu was filled although the main thread asked for no children, so its items came
    // from the cache.
    EXPECT_EQ(mainCounts().value("AXChildren"), 0);
}

TEST_F(MirrorTest, HiddenAppleMenuIsNotCached) {
    ax.launch("TextEdit", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
}

TEST_F(MirrorTest, SecondRebuildReadersEndWithoutARequest) {
    ax.launch("TextEdit", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    // Clears the first round's reads, so that the count below covers the second rebuild alone. The
    // rebuild still makes requests on the main thread, which is why only the reader's are compared
    // with zero.
    ax.resetCounts();
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(readerCounts(ax).total(), 0);
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
}

TEST_F(MirrorTest, CachedMenuIsServedWithItsNodesAndPlaceholders) {
    long pid = ax.launch("TextEdit", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    // Items added after caching do not appear; the cached ones still press the real item.
    ax.addChildren(pid, "#filemenu", "\"Added Later\"\n");
    ax.resetCounts();
    Menu& file = open("File");
    EXPECT_EQ(titles(file), (std::vector<std::string>{"New", "Open Recent", "Close"}));
    EXPECT_EQ(mainCounts().value("AXChildren"), 0);
    auto recent = file.itemWithTitle("Open Recent");
    ASSERT_TRUE(recent->hasSubmenu());
    // The nested submenu is only a placeholder at this point; with the mirror as its delegate it
    // can be filled when it is opened.
    EXPECT_EQ(recent->submenu()->delegate(), mirror.get());
    file.itemWithTitle("Close")->performAction();
    ASSERT_EQ(ax.presses().size(), 1u);
    EXPECT_EQ(ax.presses()[0].title, "Close");
    EXPECT_EQ(ax.presses()[0].pid, pid);
}

TEST_F(MirrorTest, FinderEditIsReadLiveAndFileFromTheCache) {
    ax.launch("Finder", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    // The first title is "TextEdit" because Finder is launched with the same fixture. The cache is
    // looked up by the application's name, not by the title of its application menu.
    EXPECT_EQ(mirror->cachedTitles("Finder"), (std::vector<std::string>{"TextEdit", "File"}));
    // The second round shows that reading Edit live left no entry behind, and that serving File
    // did not use up its entry.
    for (int i = 0; i < 2; ++i) {
        ax.resetCounts();
        open("Edit");
        EXPECT_GT(mainCounts().value("AXChildren"), 0);
        ax.resetCounts();
        open("File");
        EXPECT_EQ(mainCounts().value("AXChildren"), 0);
    }
}

TEST_F(MirrorTest, ApplicationsNeverReadAhead) {
    for (const std::string app : {"Safari", "Mail", "Xcode", "Papers 2", "FileMaker Pro"}) {
        long pid = ax.launch(app, kTextEdit);
        makeMirror().update();
        mirror->waitForCacheReaders();
        EXPECT_TRUE(mirror->cachedTitles(app).empty()) << app;
        EXPECT_EQ(titles(open("File")).size(), 3u) << app << " reads live";
        // Each application gets a mirror of its own, destroyed before the application quits, so no
        // entry or waiting read carries over into the next round.
        mirror.reset();
        ax.quit(pid);
    }
    ax.launch("Papers", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("Papers"), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
}

TEST_F(MirrorTest, NothingReadAheadWithApplicationMenusHidden) {
    ax.launch("TextEdit", kTextEdit);
    makeMirror();
    mirror->setShowAppleMenu(true);
    // This setting alone stops the reading ahead: the Apple menu is switched on, yet it is not
    // read either.
    mirror->setShowApplicationMenu(false);
    ax.resetCounts();
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(readerCounts(ax).total(), 0);
    EXPECT_TRUE(mirror->cachedTitles("TextEdit").empty());
}

TEST_F(MirrorTest, WithoutReadAheadTheMenusAreReadOnceWhenOpened) {
    ax.launch("TextEdit", kTextEdit);
    makeMirror();
    mirror->setReadAhead(false);
    ax.resetCounts();
    mirror->update();
    mirror->waitForCacheReaders();
    // The rebuild's own requests are left out of this count; it is the reader that must have asked
    // for nothing.
    EXPECT_EQ(readerCounts(ax).total(), 0);
    EXPECT_TRUE(mirror->cachedTitles("TextEdit").empty());
    EXPECT_EQ(titles(open("File")), (std::vector<std::string>{"New", "Open Recent", "Close"}));
    // Turned on again, the next rebuild reads ahead as before.
    mirror->setReadAhead(true);
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
}

TEST_F(MirrorTest, TopLevelWithEmptyTitleIsNeverCached) {
    ax.launch("TextEdit", R"(
menubar
  ""
    menu
      "Hidden"
  "File"
    menu
      "New"
)");
    // The untitled menu has an item of its own, so its missing title is the only thing that keeps
    // it out of the cache.
    makeMirror().update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"File"}));
}

TEST_F(MirrorTest, SubmenuIsFilledFromItsOwnEntryOnly) {
    // A nested submenu titled like a top-level menu: a menu of its own, or the top-level menu
    // itself met again further down.
    struct Case {
        const char* fixture;
        std::vector<std::string> path;
        std::vector<std::string> shown;
    };
    // In the first case a lookup by title alone would give the nested Tracks the items "Add New"
    // and "Mix and Render". In the second the nested menu refers to the top-level one, so the
    // items are the same either way and only the request count can tell a live read from the
    // cache.
    const Case cases[] = {
        {R"(
menubar
  "Select"
    menu
      "All"
      "Tracks"
        menu
          "In All Tracks"
  "Tracks"
    menu
      "Add New"
      "Mix and Render"
)",
         {"Select", "Tracks"},
         {"In All Tracks"}},
        {R"(
menubar
  "Tools"
    menu id=tools
      "Mode"
      "External Tools"
        menu
          "Tools"
            ref=tools
)",
         {"Tools", "External Tools", "Tools"},
         {"Mode", "External Tools"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.front());
        long pid = ax.launch("Editor", c.fixture);
        makeMirror().update();
        mirror->waitForCacheReaders();
        // The last name on each path is also a top-level title, and its entry has to exist
        // already, or the checks on the nested menu would prove nothing.
        const std::string topTitle = c.path.back();
        ASSERT_TRUE(mirror->cacheExistsForMenu(*top(topTitle)->submenu()));
        auto item = top(c.path.front());
        // Opens one level at a time, because a submenu's items exist only once it has been filled.
        // For Tools, External Tools, Tools it opens the first two and stops at the nested Tools
        // item, still unopened.
        for (std::size_t i = 1; i < c.path.size(); ++i) item = open(item).itemWithTitle(c.path[i]);
        ASSERT_TRUE(item && item->hasSubmenu());
        EXPECT_FALSE(mirror->cacheExistsForMenu(*item->submenu()));
        ax.resetCounts();
        EXPECT_EQ(titles(open(item)), c.shown);
        EXPECT_GT(mainCounts().value("AXChildren"), 0) << "read live";
        // The top-level menu is still served from its own entry.
        ax.resetCounts();
        open(topTitle);
        EXPECT_EQ(mainCounts().value("AXChildren"), 0);
        mirror.reset();
        ax.quit(pid);
    }
}

TEST_F(MirrorTest, ReadersStoreUnderTheirSnapshotsApplication) {
    long first = ax.launch("TextEdit", kTextEdit);
    // Slows the first application's answers so that its menus are likely still being read when
    // Preview comes to the front. Entries filed under the frontmost application would then end up
    // under Preview.
    ax.setDelay(first, std::chrono::microseconds(100));
    makeMirror().update();
    ax.launch("Preview", "menubar\n  \"Go\"\n    menu\n      \"Back\"\n");
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
    EXPECT_EQ(mirror->cachedTitles("Preview"), (std::vector<std::string>{"Go"}));
}

TEST_F(MirrorTest, ReaderAsksWithoutTheLockAndNothingWaitsForIt) {
    // The reader's application stops answering in the middle of a read, for as long as the
    // test likes; meanwhile the main thread queries the cache, opens menus and rebuilds.
    long pid = ax.launch("TextEdit", kTextEdit);
    const auto mainThread = std::this_thread::get_id();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    ax.setRequestHook([&](const sim::SimRequest& r) {
        // Holds only the reader's first request to this process. The main thread has to pass
        // freely, since it makes requests of its own while the reader is stuck.
        if (std::this_thread::get_id() != mainThread && r.pid == pid && !held.exchange(true)) {
            entered.set_value();
            released.wait();
        }
    });
    makeMirror().update();
    entered.get_future().wait();
    // The reader is inside a request at this moment, so the lock can be taken only if the reader
    // let go of it before asking.
    ASSERT_TRUE(mirror->cacheLock().try_lock()) << "no request under the lock";
    mirror->cacheLock().unlock();

    Menu& app = *top("TextEdit")->submenu();
    EXPECT_FALSE(mirror->cacheExistsForMenu(app));
    ax.resetCounts();
    mirror->menuNeedsUpdate(app);
    EXPECT_EQ(titles(app), (std::vector<std::string>{"Quit TextEdit"}));
    EXPECT_GT(mainCounts().value("AXChildren"), 0) << "read live while its entry is being read";
    ax.launch("Preview", "menubar\n  \"Go\"\n    menu\n      \"Back\"\n");
    // Hands Preview's menu to the same reader, which is still held, so Go cannot be in the cache
    // yet and has to be read live.
    mirror->update();
    EXPECT_EQ(titles(open("Go")), (std::vector<std::string>{"Back"}));

    release.set_value();
    mirror->waitForCacheReaders();
    // Removed only after the reader is idle, because the hook refers to local variables of this
    // test and runs on the reader's thread.
    ax.setRequestHook(nullptr);
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"TextEdit", "File", "Edit"}))
        << "each entry stored once it is complete";
}

// --- mended faults ------------------------------------------------------------------------

TEST_F(MirrorTest, OneReaderThreadServesEveryHandOverInOrder) {
    long a = ax.launch("TextEdit", kTextEdit);
    long b = ax.launch("Preview", "menubar\n  \"Go\"\n    menu\n      \"Back\"\n  \"View\"\n    menu\n      \"Zoom\"\n");
    ax.setDelay(a, std::chrono::microseconds(20));
    makeMirror();
    ax.resetCounts();
    // Even rounds bring TextEdit to the front and odd ones Preview, ten rebuilds each. The small
    // delay on TextEdit lets hand-overs pile up, which is where extra threads would show.
    for (int i = 0; i < 20; ++i) {
        ax.activate(i % 2 ? b : a);
        mirror->update();
    }
    mirror->waitForCacheReaders();
    std::set<std::thread::id> threads;
    for (auto t : ax.requestThreads()) threads.insert(t);
    threads.erase(std::this_thread::get_id());
    EXPECT_EQ(threads.size(), 1u) << "one reader, however many rebuilds";
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
    EXPECT_EQ(mirror->cachedTitles("Preview"), (std::vector<std::string>{"Go", "View"}));
}

TEST_F(MirrorTest, DestroyingMirrorStopsReaderOfHungApplication) {
    long pid = ax.launch("TextEdit", kTextEdit);
    // Each unanswered request costs 2 ms here, so the limit of five seconds below is there to
    // catch a destructor that gets stuck, not to measure its speed.
    ax.setHangTimeLimit(std::chrono::microseconds(2000));
    auto m = AppAccessibility::initWithFocusedApp(ax, workspace, log);
    for (int i = 0; i < 5; ++i) m->update();
    ax.setHung(pid, true);  // the readers still waiting would each wait out the time limit
    auto start = std::chrono::steady_clock::now();
    m.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MirrorTest, RelaunchedApplicationIsNotServedItsEarlierProcessesMenus) {
    long first = ax.launch("Notes", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    ASSERT_TRUE(mirror->cacheExistsForMenu(*top("File")->submenu()));

    // Same name, new process id: an entry matched by application name alone would still seem valid
    // and would offer items of a process that is gone.
    long second = ax.relaunch("Notes", R"(
menubar
  "File"
    menu
      "New Note"
      "Close"
)");
    ASSERT_NE(first, second);
    // Checked before the rebuild, so the old entry is refused at lookup and does not depend on
    // update() having cleared it.
    EXPECT_FALSE(mirror->cacheExistsForMenu(*top("File")->submenu())) << "entry of the earlier process";
    mirror->update();
    ax.resetCounts();
    // Served live or, once the reader has replaced the entry, from the cache: either way the
    // new process's items.
    EXPECT_EQ(titles(open("File")), (std::vector<std::string>{"New Note", "Close"}));
    mirror->waitForCacheReaders();
    EXPECT_TRUE(mirror->cacheExistsForMenu(*top("File")->submenu()));
    EXPECT_EQ(mirror->cachedTitles("Notes"), (std::vector<std::string>{"TextEdit", "File", "Edit"}))
        << "replaced in place, not added twice";
    ax.resetCounts();
    Menu& file = open("File");
    EXPECT_EQ(mainCounts().value("AXChildren"), 0);
    EXPECT_EQ(titles(file), (std::vector<std::string>{"New Note", "Close"}));
    file.itemAt(1)->performAction();
    ASSERT_EQ(ax.presses().size(), 1u);
    // Shows that the entry was replaced with the new process's items and not just its titles: the
    // press reaches the second process.
    EXPECT_EQ(ax.presses()[0].pid, second);
}

TEST_F(MirrorTest, FailedReadStoresNoEntryAndIsReadAgainLater) {
    enum class Fault { MenuChildrenFail, StopsAnswering, ElementInvalid };
    for (Fault fault : {Fault::MenuChildrenFail, Fault::StopsAnswering, Fault::ElementInvalid}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // A simulator for each fault, so that no hung process or stored entry carries over from
        // the round before.
        sim::SimAccessibility localAx;
        sim::SimWorkspace localWs(localAx);
        localAx.setHangTimeLimit(std::chrono::microseconds(10));
        long pid = localAx.launch("TextEdit", "menubar\n  \"File\"\n    menu id=m\n      \"New\"\n      \"Close\"\n");
        const auto mainThread = std::this_thread::get_id();
        std::atomic<bool> struck{false};
        std::atomic<int> afterStrike{0};
        if (fault == Fault::MenuChildrenFail) localAx.failAttribute(pid, "#m", "AXChildren", AXError::CannotComplete);
        localAx.setRequestHook([&](const sim::SimRequest&) {
            // The rebuild's requests neither trigger the fault nor count. The fault strikes at the
            // reader's first request, and the later ones are counted in afterStrike.
            if (std::this_thread::get_id() == mainThread) return;
            if (struck.exchange(true)) {
                ++afterStrike;
                return;
            }
            if (fault == Fault::StopsAnswering) localAx.setHung(pid, true);
            if (fault == Fault::ElementInvalid) localAx.invalidate(pid, "File");
        });
        auto m = AppAccessibility::initWithFocusedApp(localAx, localWs, log);
        m->update();
        m->waitForCacheReaders();
        EXPECT_TRUE(m->cachedTitles("TextEdit").empty()) << "nothing stored";
        if (fault == Fault::StopsAnswering) {
            // One request goes unanswered and the reader gives up; asking on for the rest of the
            // menu would raise this count and cost a time limit each time.
            EXPECT_EQ(afterStrike.load(), 1) << "abandoned at once";
        }

        // The application answers again (or shows its menu anew); the menu is read live,
        // and the next rebuild caches it.
        localAx.setRequestHook(nullptr);
        localAx.setHung(pid, false);
        // Needed for the round in which the menu's children fail; in the others there is nothing
        // to clear.
        localAx.modify(pid, "#m", [](sim::SimNode& n) { n.failing.clear(); });
        if (fault == Fault::ElementInvalid) localAx.modify(pid, "File", [](sim::SimNode& n) { n.invalid = false; });
        Menu& file = *m->menu()->itemAt(0)->submenu();
        m->menuNeedsUpdate(file);
        EXPECT_EQ(titles(file), (std::vector<std::string>{"New", "Close"}));
        // The failed read left no entry, so this rebuild hands the menu over again and the reader
        // asks afresh.
        m->update();
        m->waitForCacheReaders();
        EXPECT_EQ(m->cachedTitles("TextEdit"), (std::vector<std::string>{"File"}));
    }
}

TEST_F(MirrorTest, HungApplicationCostsTheReaderOneTimeLimitPerRebuild) {
    long pid = ax.launch("TextEdit", kTextEdit);
    makeMirror().update();
    mirror->waitForCacheReaders();
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> hung{false};
    std::promise<void> handedOver;
    std::shared_future<void> allHandedOver = handedOver.get_future().share();
    // The application stops answering as the reader starts on the first of three menus, once
    // all three are handed over.
    long relaunched = ax.relaunch("TextEdit", kTextEdit);
    ax.setRequestHook([&](const sim::SimRequest&) {
        if (std::this_thread::get_id() == mainThread || hung.exchange(true)) return;
        // Keeps the reader in its first request until update() has returned. Without this it could
        // give up on the first menu before the others were waiting, and those would then be tried
        // separately and add requests.
        allHandedOver.wait();
        ax.setHung(relaunched, true);
    });
    ax.resetCounts();
    mirror->update();
    handedOver.set_value();
    mirror->waitForCacheReaders();
    ax.setRequestHook(nullptr);
    // The hook makes the application hang during request one and request two gets no answer, which
    // drops the two waiting menus. Trying them too would add at least one request each.
    EXPECT_EQ(readerCounts(ax).total(), 2) << "the first request, the unanswered one, and no other menu";
    EXPECT_FALSE(mirror->cacheExistsForMenu(*top("File")->submenu()));
    (void)pid;
}

TEST_F(MirrorTest, EmptyMenuReadSuccessfullyIsCached) {
    // File has a menu without items and Help has no menu at all. Both are expected in the cache,
    // so finding nothing is kept apart from a failed read, which stores no entry.
    ax.launch("TextEdit", "menubar\n  \"File\"\n    menu\n  \"Help\"\n");
    makeMirror().update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"File", "Help"}));
}

}  // namespace
}  // namespace tarnlow::test
