/*
 * Follows a mirror of an application's menu bar from creation through rebuilds to destruction,
 * using simulated applications. A typical test launches a fixture, creates the mirror, calls
 * update() to fill the root menu from the application in front, then compares titles, log messages
 * or request counts. Options and the auxiliary menu are set in between; some changes show at the
 * next update(), others when the root opens. A rebuild can also start reader threads that fill a
 * cache, so tests that count requests or inspect the cache call waitForCacheReaders() first.
 */
#include "MirrorTestSupport.h"

#include <atomic>

namespace tarnlow::test {
namespace {

// The second menu carries the name the tests launch the application under, and "Apple" comes
// first; with default options the root therefore shows TextEdit, File and Window at indexes 0 to
// 2.
const char* kApp = R"(
menubar
  "Apple"
    menu
      "About This Mac"
  "TextEdit"
    menu
      "Quit TextEdit"
  "File"
    menu
      "New"
  "Window"
    menu
      "Minimize"
)";

std::shared_ptr<Menu> auxiliary() {
    auto aux = Menu::create("Tarnlow");
    aux->addItem(MenuItem::create("About Tarnlow..."));
    aux->addItem(MenuItem::create("Preferences..."));
    aux->addItem(MenuItem::create("Quit"));
    return aux;
}

TEST_F(MirrorTest, CreationNeedsAccessAndLogs) {
    ax.launch("TextEdit", kApp);
    ax.setAccessEnabled(false);
    EXPECT_EQ(AppAccessibility::initWithFocusedApp(ax, workspace, log), nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed to create Accessibility object."}));

    ax.setAccessEnabled(true);
    // The log is compared as a whole list, so the failure message above has to go first.
    log.clear();
    auto made = AppAccessibility::initWithFocusedApp(ax, workspace, log);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Successfully created Accessibility object."}));
    EXPECT_EQ(made->menu()->title(), "Wickerly");
    // Creation alone reads no menus: TextEdit is in front, yet the root stays empty until
    // update().
    EXPECT_EQ(made->menu()->numberOfItems(), 0u);
    EXPECT_EQ(made->menu()->delegate(), made.get());
    EXPECT_TRUE(made->menu()->autoenablesItems());
    EXPECT_TRUE(made->showApplicationMenu());
    EXPECT_FALSE(made->showAppleMenu());
    EXPECT_FALSE(made->foldAlternateItems());
    EXPECT_FALSE(made->keyEquivalents());
    EXPECT_EQ(made->auxiliaryMenu(), nullptr);
    EXPECT_TRUE(made->systemElement());
    EXPECT_FALSE(made->menuBarElement());
}

TEST_F(MirrorTest, CreationNeedsNoWindowInFront) {
    auto made = AppAccessibility::initWithFocusedApp(ax, workspace, log);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Successfully created Accessibility object."}));
    made->update();
    EXPECT_EQ(made->menu()->numberOfItems(), 0u);
    // The first application to come to the front is mirrored.
    ax.launch("TextEdit", kApp);
    made->update();
    EXPECT_GT(made->menu()->numberOfItems(), 0u);
}

TEST_F(MirrorTest, RebuildOptions) {
    ax.launch("TextEdit", kApp);
    makeMirror();
    struct Case {
        bool showApple;
        bool showApplication;
        std::vector<std::string> root;
    };
    // Switching the application menu off drops File and Window too, not just the menu named after
    // the application, so the third row leaves the Apple item alone.
    const Case cases[] = {
        {false, true, {"TextEdit", "File", "Window"}},
        {true, true, {kApple, "TextEdit", "File", "Window"}},
        {true, false, {kApple}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        mirror->setShowAppleMenu(c.showApple);
        mirror->setShowApplicationMenu(c.showApplication);
        mirror->update();
        EXPECT_EQ(titles(root()), c.root) << c.showApple << c.showApplication;
        if (c.showApple) {
            auto apple = root().itemAt(0);
            ASSERT_TRUE(apple->hasSubmenu());
            EXPECT_EQ(apple->submenu()->title(), "Apple");
        }
    }
}

TEST_F(MirrorTest, RootMenuIsTheSameObjectAcrossRebuilds) {
    ax.launch("TextEdit", kApp);
    makeMirror();
    auto before = mirror->menu();
    mirror->update();
    mirror->update();
    EXPECT_EQ(mirror->menu(), before);
    // Two rebuilds still give 3 items, not 6: each one replaces the contents of the root.
    EXPECT_EQ(root().numberOfItems(), 3u);
}

TEST_F(MirrorTest, RebuildWithoutMenuBarOrApplicationLeavesRootEmptyAndReadsNothingAhead) {
    long pid = ax.launch("TextEdit", kApp);
    makeMirror().update();
    // Readers still running for TextEdit would add their requests to the total counted below.
    mirror->waitForCacheReaders();
    ASSERT_EQ(root().numberOfItems(), 3u);

    ax.launch("Bare", "");
    ax.resetCounts();
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(root().numberOfItems(), 0u);
    // This total spans all threads, so exactly 2 also proves that no reader asked anything.
    EXPECT_EQ(ax.counts().total(), 2) << "focused application and menu bar, no reader";
    EXPECT_TRUE(mirror->cachedTitles("Bare").empty());

    ax.deactivateAll();
    mirror->update();
    EXPECT_EQ(root().numberOfItems(), 0u);
    EXPECT_FALSE(mirror->applicationElement());
    ax.activate(pid);
    mirror->update();
    EXPECT_EQ(root().numberOfItems(), 3u);
}

TEST_F(MirrorTest, SettersActAtTheNextRebuild) {
    ax.launch("TextEdit", kApp);
    makeMirror().update();
    mirror->setShowAppleMenu(true);
    mirror->setShowApplicationMenu(false);
    // The setters leave the built root alone; a caller has to run update() to see either option.
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"TextEdit", "File", "Window"}));
    mirror->update();
    EXPECT_EQ(titles(root()), (std::vector<std::string>{kApple}));
}

TEST_F(MirrorTest, AuxiliaryMenuAppendedOnceHoweverOftenRootOpens) {
    ax.launch("TextEdit", kApp);
    makeMirror();
    auto aux = auxiliary();
    mirror->setAuxiliaryMenu(aux);
    mirror->update();
    // Each opening runs the delegate's menuNeedsUpdate() on the same root, so the step that
    // appends must notice that its separator and item are already there.
    for (int i = 0; i < 3; ++i) openRoot();
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"TextEdit", "File", "Window", "---", "Tarnlow"}));
    auto item = root().itemAt(4);
    EXPECT_EQ(item->submenu(), aux) << "the menu itself, not a copy";
    EXPECT_TRUE(item->action().empty());
    EXPECT_TRUE(item->keyEquivalent().empty());
    // The auxiliary menu is not mirrored content, so the mirror must not become the delegate that
    // fills it.
    EXPECT_NE(aux->delegate(), mirror.get());

    // A rebuild drops both; the next opening adds them again.
    mirror->update();
    // The rebuild has to detach the menu from its dropped item, leaving it free to be attached
    // again at the next opening.
    EXPECT_EQ(aux->supermenu(), nullptr);
    openRoot();
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"TextEdit", "File", "Window", "---", "Tarnlow"}));
}

TEST_F(MirrorTest, AuxiliaryMenuOnEmptyRootAndWithoutOne) {
    ax.launch("Bare", "");
    makeMirror().update();
    openRoot();
    EXPECT_TRUE(titles(root()).empty()) << "no auxiliary menu set";
    mirror->setAuxiliaryMenu(auxiliary());
    openRoot();
    openRoot();
    // The separator is added even with nothing above it, and the second opening adds no second
    // pair.
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"---", "Tarnlow"}));
}

TEST_F(MirrorTest, AuxiliaryMenuHeldElsewhereCostsNoRealItem) {
    ax.launch("TextEdit", kApp);
    makeMirror().update();
    auto aux = auxiliary();
    auto status = Menu::create("Status");
    auto holder = MenuItem::create("Tarnlow");
    holder->setSubmenu(aux);
    status->addItem(holder);
    mirror->setAuxiliaryMenu(aux);
    openRoot();
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"TextEdit", "File", "Window", "---", "Tarnlow"}));
    // The item that held the menu before is gone from its own menu, while the three mirrored items
    // in the root are all kept.
    EXPECT_EQ(status->numberOfItems(), 0u);
}

TEST_F(MirrorTest, RootOpeningRemovesAppleWhileHidden) {
    ax.launch("TextEdit", kApp);
    makeMirror();
    mirror->setShowAppleMenu(true);
    mirror->update();
    // An item titled exactly "Apple" (the logo title is another text) goes at the opening
    // once the option is off.
    root().itemAt(0)->setTitle("Apple");
    // With the option still on, opening must leave the item in place; this shows that the later
    // removal comes from the option and not from the title alone.
    openRoot();
    EXPECT_EQ(root().itemAt(0)->title(), "Apple");
    mirror->setShowAppleMenu(false);
    openRoot();
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"TextEdit", "File", "Window"}));
}

TEST_F(MirrorTest, ShowAppleMenuWithoutAppleMenu) {
    ax.launch("Plain", "menubar\n  \"File\"\n    menu\n      \"New\"\n");
    makeMirror();
    mirror->setShowAppleMenu(true);
    mirror->update();
    // The option adds nothing by itself: without an Apple menu in the bar, no logo item is made up
    // and File is left untouched.
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"File"}));
}

TEST_F(MirrorTest, ManyMirrorsCreatedAndDestroyedWithReadersInFlight) {
    long pid = ax.launch("TextEdit", kApp);
    // Slowed answers make it likely that a reader is still at work when the mirror goes out of
    // scope at the end of each pass, which is why nothing waits for readers here.
    ax.setDelay(pid, std::chrono::microseconds(50));
    for (int i = 0; i < 30; ++i) {
        auto m = AppAccessibility::initWithFocusedApp(ax, workspace, log);
        ASSERT_NE(m, nullptr);
        m->update();
        // Odd passes also open a submenu before destruction; index 1 is File because Apple is
        // hidden by default.
        if (i % 2) m->menuNeedsUpdate(*m->menu()->itemAt(1)->submenu());
    }
    SUCCEED() << "every destructor stopped and joined its reader";
}

TEST_F(MirrorTest, RebuildOfApplicationThatStopsAnsweringKeepsWhatWasRead) {
    long pid = ax.launch("TextEdit", kApp);
    ax.setHangTimeLimit(std::chrono::microseconds(50));
    makeMirror();
    // Focused application, menu bar, its children; then per top-level item: conversion 15,
    // children 1, the text of its menu 2.
    constexpr int kBeforeHang = 3 + 2 * 18;
    // Only the main thread touches this counter, so a plain int will do; the hook also runs on
    // reader threads, hence the atomic beside it.
    int sent = 0;
    std::atomic<int> readerSent{0};
    const auto mainThread = std::this_thread::get_id();
    ax.setRequestHook([&](const sim::SimRequest&) {
        if (std::this_thread::get_id() != mainThread) ++readerSent;
        else if (++sent == kBeforeHang) ax.setHung(pid, true);
    });
    log.clear();
    mirror->update();
    mirror->waitForCacheReaders();
    // The hook captures locals by reference and the simulation outlives this test body, so it is
    // removed once the readers have finished.
    ax.setRequestHook(nullptr);
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"TextEdit"})) << "Apple read, then hidden";
    // The count of 3 + 2 * 18 = 39 covers Apple and TextEdit; just one more request, the 40th,
    // goes out before the rebuild gives up, instead of one wait per remaining menu.
    EXPECT_EQ(sent, kBeforeHang + 1);
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages()[0], "TextEdit did not answer in time; its menu bar is left incomplete.");
    EXPECT_TRUE(mirror->cachedTitles("TextEdit").empty());
    EXPECT_EQ(readerSent.load(), 0) << "nothing handed over to wait out the time limit again";
}

TEST_F(MirrorTest, KeyEquivalentQuestionIsAnsweredWithoutReading) {
    ax.launch("TextEdit", kApp);
    makeMirror().update();
    mirror->waitForCacheReaders();
    ax.resetCounts();
    Menu& file = *top("File")->submenu();
    // The answer is yes for the unopened File menu and for an empty event on the root alike, so it
    // cannot depend on what the menus contain.
    EXPECT_TRUE(mirror->menuHasKeyEquivalent(file, KeyEvent{1, 0x100000}));
    EXPECT_TRUE(mirror->menuHasKeyEquivalent(root(), KeyEvent{}));
    EXPECT_EQ(ax.counts().total(), 0);
    // File is still an unfilled placeholder: asking about keys must not count as opening it.
    EXPECT_EQ(file.numberOfItems(), 0u);
    EXPECT_TRUE(ax.presses().empty());
}

}  // namespace
}  // namespace tarnlow::test
