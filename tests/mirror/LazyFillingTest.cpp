/*
 * Checks what a mirrored menu holds after it opens, and at what cost in requests to the
 * application. update() reads the top level; background readers may then put menus into a cache,
 * and an opening fills its menu from there or by a live read. Tests that expect cached content
 * call waitForCacheReaders first, then change the application and reset the counts, so that the
 * next opening shows which way was taken. Others cover duplicates, hidden Services entries, an
 * application that stops answering and a menu cut off from its parent.
 */
#include "MirrorTestSupport.h"

namespace tarnlow::test {
namespace {

// Indentation makes the tree: 2 spaces for a top-level item, 4 for its menu, 6 for the entries.
// With 75 items the titles run from "Item 0" to "Item 74", and only the first is checked, which
// gives the refresh test a mark to remove.
std::string numberedMenu(const std::string& title, int items) {
    std::string text = "menubar\n  \"" + title + "\"\n    menu\n";
    for (int i = 0; i < items; ++i) text += "      \"Item " + std::to_string(i) + "\"" + (i == 0 ? " checked" : "") + "\n";
    text += "  \"Window\"\n    menu\n      \"Minimize\"\n";
    return text;
}

TEST_F(MirrorTest, LiveMenuIsReadAtEveryOpening) {
    long pid = ax.launch("TextEdit", R"(
menubar
  "Window"
    menu
      "Minimize" cmd=M
      "Zoom"
      "Bring All to Front" disabled
)");
    makeMirror().update();
    Menu& window = open("Window");
    EXPECT_EQ(titles(window), (std::vector<std::string>{"Minimize", "Zoom", "Bring All to Front"}));
    EXPECT_FALSE(window.itemAt(2)->isEnabled());
    EXPECT_EQ(window.itemAt(1)->state(), 0);

    ax.setTitle(pid, "Window/Zoom", "Zoom In");
    // Elements are found by their present title, so the path has to use the one just set.
    ax.setMark(pid, "Window/Zoom In", "\u2713");
    ax.setEnabled(pid, "Window/Bring All to Front", true);
    ax.resetCounts();
    // The same Menu is refilled in place, so the reference from the first opening stays good.
    open("Window");
    EXPECT_EQ(titles(window), (std::vector<std::string>{"Minimize", "Zoom In", "Bring All to Front"}));
    EXPECT_EQ(window.itemAt(1)->state(), 1);
    EXPECT_TRUE(window.itemAt(2)->isEnabled());
    EXPECT_GT(mainCounts().value("AXChildren"), 0) << "read again";
    EXPECT_TRUE(mirror->cachedTitles("TextEdit").empty()) << "Window is never read ahead";
}

TEST_F(MirrorTest, NestedPlaceholderIsFilledLiveWhenItOpens) {
    ax.launch("TextEdit", R"(
menubar
  "File"
    menu
      "Open Recent"
        menu
          "a.txt"
          "b.txt"
)");
    makeMirror().update();
    mirror->waitForCacheReaders();
    Menu& file = open("File");  // from the cache
    // A submenu inside a cached menu is an empty placeholder. It has the mirror as its delegate,
    // and through that its own opening triggers a live read.
    Menu& recent = open(file.itemWithTitle("Open Recent"));
    EXPECT_EQ(titles(recent), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(recent.delegate(), mirror.get());
    EXPECT_FALSE(recent.autoenablesItems());
    recent.itemAt(1)->performAction();
    ASSERT_EQ(ax.presses().size(), 1u);
    EXPECT_EQ(ax.presses()[0].title, "b.txt");
}

TEST_F(MirrorTest, CachedMenuRefreshedUpTo75Items) {
    struct Case {
        int items;
        bool refreshed;
    };
    // Each case has its own simulator and mirror, so neither counts nor cache carry over from 75
    // items to 76.
    for (const Case c : {Case{75, true}, Case{76, false}}) {
        sim::SimAccessibility localAx;
        sim::SimWorkspace localWs(localAx);
        long pid = localAx.launch("Big", numberedMenu("Big", c.items));
        auto m = AppAccessibility::initWithFocusedApp(localAx, localWs, log);
        m->update();
        m->waitForCacheReaders();
        ASSERT_EQ(m->cachedTitles("Big"), (std::vector<std::string>{"Big"}));

        // These changes come after the menu was cached, so only a refresh at opening can bring
        // them into the mirror.
        localAx.setEnabled(pid, "Big/Item 3", false);
        localAx.setMark(pid, "Big/Item 0", std::nullopt);
        localAx.resetCounts();
        Menu& big = *m->menu()->itemAt(0)->submenu();
        m->menuNeedsUpdate(big);
        ASSERT_EQ(big.numberOfItems(), static_cast<std::size_t>(c.items));
        auto counts = localAx.counts();
        EXPECT_EQ(counts.value("AXChildren"), 0) << "served from the cache";
        // A refresh asks for two values per item without fetching attribute names first: 2 * 75 =
        // 150 requests. With 76 items none is sent and the menu stays as it was cached.
        if (c.refreshed) {
            EXPECT_FALSE(big.itemAt(3)->isEnabled());
            EXPECT_EQ(big.itemAt(0)->state(), 0);
            EXPECT_EQ(counts.value("AXEnabled"), c.items);
            EXPECT_EQ(counts.value("AXMenuItemMarkChar"), c.items);
            EXPECT_EQ(counts.total(), 2 * c.items);
        } else {
            EXPECT_TRUE(big.itemAt(3)->isEnabled()) << "as cached";
            EXPECT_EQ(big.itemAt(0)->state(), 1) << "as cached";
            EXPECT_EQ(counts.total(), 0);
        }
        m.reset();
    }
}

TEST_F(MirrorTest, RefreshThatFailsKeepsEnabledAndDropsMark) {
    long pid = ax.launch("TextEdit", R"(
menubar
  "Format"
    menu
      "Bold" checked
      "Italic" checked disabled
      "-"
      "Plain"
)");
    makeMirror().update();
    mirror->waitForCacheReaders();
    ASSERT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"Format"}));
    // Both elements now fail when read. The enabled flag keeps its cached value, true for Bold and
    // false for Italic, while the state falls to 0 for both. Plain can still be read and takes the
    // new value.
    ax.invalidate(pid, "Format/Bold");
    ax.invalidate(pid, "Format/Italic");
    ax.setEnabled(pid, "Format/Plain", false);
    ax.resetCounts();
    Menu& format = open("Format");
    ASSERT_EQ(titles(format), (std::vector<std::string>{"Bold", "Italic", "---", "Plain"}));
    EXPECT_TRUE(format.itemAt(0)->isEnabled());
    EXPECT_EQ(format.itemAt(0)->state(), 0);
    EXPECT_FALSE(format.itemAt(1)->isEnabled());
    EXPECT_EQ(format.itemAt(1)->state(), 0);
    EXPECT_FALSE(format.itemAt(3)->isEnabled());
    EXPECT_EQ(mainCounts().total(), 2 * 3) << "the separator reads nothing";
}

TEST_F(MirrorTest, DuplicateRemoval) {
    ax.launch("Any", "");
    makeMirror();
    struct Case {
        std::string menuTitle;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // Only neighbours are compared, so Copy, Paste, Copy stays whole, and separators count as
    // equal to each other. The exception for the menu "Window" depends on case: "window" is
    // treated like the rest.
    const Case cases[] = {
        {"Edit", {"Copy", "Copy", "Paste"}, {"Copy", "Paste"}},
        {"Edit", {"Copy", "Paste", "Copy"}, {"Copy", "Paste", "Copy"}},
        {"Edit", {"A", "---", "---", "---", "B"}, {"A", "---", "B"}},
        {"Edit", {"X", "X", "X", "X"}, {"X"}},
        {"Edit", {}, {}},
        {"Window", {"Doc", "Doc", "Doc"}, {"Doc", "Doc", "Doc"}},
        {"window", {"Doc", "Doc"}, {"Doc"}},
    };
    for (const auto& c : cases) {
        auto m = Menu::create(c.menuTitle);
        for (const auto& t : c.in) m->addItem(t == "---" ? MenuItem::separatorItem() : MenuItem::create(t));
        auto first = m->numberOfItems() ? m->itemAt(0) : nullptr;
        mirror->removeDuplicateMenuItems(*m);
        EXPECT_EQ(titles(*m), c.out) << c.menuTitle;
        if (first) {
            EXPECT_EQ(m->itemAt(0), first) << "the first of a run keeps its place";
        }
    }
}

TEST_F(MirrorTest, LiveReadIsDeduplicatedExceptWindow) {
    ax.launch("TextEdit", R"(
menubar
  "Open Recent"
    menu
      "Copy"
      "Copy"
      "Paste"
  "Window"
    menu
      "Doc"
      "Doc"
)");
    makeMirror().update();
    EXPECT_EQ(titles(open("Open Recent")), (std::vector<std::string>{"Copy", "Paste"}));
    EXPECT_EQ(titles(open("Window")), (std::vector<std::string>{"Doc", "Doc"}));
}

TEST_F(MirrorTest, RootDeduplicatedOnlyForFinder) {
    const char* bar = R"(
menubar
  "Go"
  "Go"
  "View"
)";
    for (const std::string app : {"Finder", "Preview"}) {
        long pid = ax.launch(app, bar);
        makeMirror().update();
        openRoot();
        const std::vector<std::string> expected =
            app == "Finder" ? std::vector<std::string>{"Go", "View"} : std::vector<std::string>{"Go", "Go", "View"};
        EXPECT_EQ(titles(root()), expected) << app;
        mirror.reset();
        ax.quit(pid);
    }
}

// A size is width x height, so 0x20 means width 0 and height 20, not a hexadecimal number. Width 0
// drops an entry; one whose size cannot be read is kept, and so is the separator.
TEST_F(MirrorTest, ServicesFilterDropsZeroWidthEntriesOfLiveRead) {
    long pid = ax.launch("Preview", R"(
menubar
  "Preview"
    menu
      "Services"
        menu
          "Make Sticky"
          "Hidden" size=0x20
          "-"
          "Search"
          "Unmeasured" missing=AXSize
          "Also Hidden" size=0x0
)");
    makeMirror().update();
    mirror->waitForCacheReaders();
    Menu& app = open("Preview");
    auto services = app.itemWithTitle("Services");
    ax.resetCounts();
    Menu& menu = open(services);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Make Sticky", "---", "Search", "Unmeasured"}));
    // Dropped and unmeasured items are asked too: Make Sticky, Hidden, Search, Unmeasured and Also
    // Hidden make 5. The separator has no node to ask.
    EXPECT_EQ(mainCounts().value("AXSize"), 5) << "one size read per item with a node";
    (void)pid;
}

TEST_F(MirrorTest, ApplicationThatStopsAnsweringMidReadCostsOneTimeLimit) {
    std::string fixture = "menubar\n  \"Window\"\n    menu\n";
    for (int i = 0; i < 10; ++i) fixture += "      \"Doc " + std::to_string(i) + "\"\n";
    long pid = ax.launch("TextEdit", fixture);
    ax.setHangTimeLimit(std::chrono::microseconds(100));
    makeMirror().update();
    // The menu's children, its role, then per item: text 3, six reads 12 (the access key's
    // with the glyph's), children 1.
    constexpr int kBeforeHang = 1 + 2 + 1 + 3 * 16;
    int sent = 0, afterHang = 0;
    ax.setRequestHook([&](const sim::SimRequest&) {
        // The sum is 4 + 3 * 16 = 52, so the application hangs once three items are complete, and
        // request 53, the first for "Doc 3", gets no answer.
        if (++sent == kBeforeHang) ax.setHung(pid, true);
        else if (sent > kBeforeHang) ++afterHang;
    });
    log.clear();
    Menu& window = open("Window");
    // The hook refers to local variables of this test, so it must be gone before they are, and
    // before the later opening sends more requests.
    ax.setRequestHook(nullptr);
    EXPECT_EQ(titles(window), (std::vector<std::string>{"Doc 0", "Doc 1", "Doc 2"}));
    EXPECT_EQ(afterHang, 1) << "the read stops at the first unanswered request";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "TextEdit did not answer in time; the menu \"Window\" is left incomplete."}));

    // Answering again, the next opening reads everything.
    ax.setHung(pid, false);
    EXPECT_EQ(open("Window").numberOfItems(), 10u);
}

TEST_F(MirrorTest, ParentWithoutSupermenuOpensEmpty) {
    ax.launch("TextEdit", "menubar\n  \"Window\"\n    menu\n      \"Zoom\"\n");
    makeMirror().update();
    auto item = top("Window");
    auto sub = item->submenu();
    // The local pointers keep the item and its submenu alive after the removal, but the submenu no
    // longer has a menu above it. Opening it then clears the stale entry and asks the application
    // for no children.
    root().removeItem(item);
    ax.resetCounts();
    sub->addItem(MenuItem::create("stale"));
    mirror->menuNeedsUpdate(*sub);
    EXPECT_EQ(sub->numberOfItems(), 0u);
    EXPECT_EQ(ax.counts().value("AXChildren"), 0);
}

}  // namespace
}  // namespace tarnlow::test
