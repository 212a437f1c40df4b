#include "MirrorTestSupport.h"

namespace tarnlow::test {
namespace {

const char* kFourMenus = R"(
menubar
  "Apple"
    menu
      "About"
  "TextEdit"
    menu
      "Quit"
  "File"
    menu
      "New"
      "Open Recent"
        menu
          "a.txt"
  "Edit"
    menu
      "Copy"
)";

class TraversalTest : public MirrorTest {
protected:
    long pid = 0;
    std::shared_ptr<Menu> target = Menu::create("Target");

    void launch(const std::string& fixture) {
        pid = ax.launch("App", fixture);
        makeMirror();
    }
    void readMenu(const std::string& path) {
        mirror->processSubAXMenuAsNSMenu(ax.element(pid, path), *target);
    }
};

TEST_F(TraversalTest, MenuBarGivesOneItemPerMenuWithEmptyPlaceholders) {
    launch(kFourMenus);
    auto m = Menu::create("Root");
    ax.resetCounts();
    mirror->processAXMenuAsNSMenu(ax.element(pid, ""), *m, std::nullopt);
    EXPECT_EQ(titles(*m), (std::vector<std::string>{"Apple", "TextEdit", "File", "Edit"}));
    for (const auto& item : m->items()) {
        ASSERT_TRUE(item->hasSubmenu()) << item->title();
        const auto& sub = *item->submenu();
        EXPECT_EQ(sub.title(), item->title());
        EXPECT_EQ(sub.numberOfItems(), 0u);
        EXPECT_EQ(sub.delegate(), mirror.get());
        EXPECT_FALSE(sub.autoenablesItems());
        EXPECT_TRUE(item->action().empty());
        EXPECT_FALSE(item->performAction()) << "an item owning a submenu presses nothing";
        ASSERT_TRUE(nodeOf(*item));
        EXPECT_EQ(nodeOf(*item)->itemAXUIElementRef(), ax.element(pid, item->title()));
    }
    EXPECT_TRUE(ax.presses().empty());
    // One children read of the bar, four conversions (15 each), one children read per bar
    // item, and the text of each menu element found (role and names: 2).
    EXPECT_EQ(ax.counts().value("AXChildren"), 1 + 4);
    EXPECT_EQ(ax.counts().total(), 1 + 4 * 15 + 4 + 4 * 2);
}

TEST_F(TraversalTest, MenuGivesItemsSeparatorsAndPlaceholdersInOrder) {
    launch(R"(
menubar
  "File"
    menu
      "New"
      "Open Recent"
        menu
          "a.txt"
      textfield
      item
      "-"
      separator
      "Print"
)");
    ax.resetCounts();
    readMenu("File");
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"New", "Open Recent", "---", "---", "Print"}));
    auto recent = target->itemAt(1);
    ASSERT_TRUE(recent->hasSubmenu());
    EXPECT_EQ(recent->submenu()->title(), "Open Recent");
    EXPECT_TRUE(recent->action().empty());
    EXPECT_TRUE(nodeOf(*recent)) << "the node stays as target";
    EXPECT_EQ(target->itemAt(0)->action(), "clickMenuItem");
    EXPECT_FALSE(target->itemAt(0)->hasSubmenu());
    // Children of File and of its menu, and the role of that menu (2); 7 children converted:
    // 3 items (15 each), 2 separators (text: 3) and 2 skipped (text: 2); a children read for
    // each of the 5 titled ones (separators are titled ""); the text of Open Recent's menu (2).
    EXPECT_EQ(ax.counts().value("AXChildren"), 2 + 5);
    EXPECT_EQ(ax.counts().total(), 2 + 2 + 3 * 15 + 2 * 3 + 2 * 2 + 5 + 2);
    EXPECT_EQ(target->numberOfItems(), 5u);
}

TEST_F(TraversalTest, EqualTitlesAttachBothPlaceholdersToTheFirst) {
    launch(R"(
menubar
  "File"
    menu
      "Export"
        menu
          "PDF"
      "Export"
        menu
          "PNG"
)");
    readMenu("File");
    ASSERT_EQ(target->numberOfItems(), 2u);
    auto first = target->itemAt(0), second = target->itemAt(1);
    ASSERT_TRUE(first->hasSubmenu());
    EXPECT_FALSE(second->hasSubmenu());
    EXPECT_EQ(second->action(), "clickMenuItem");
    EXPECT_EQ(first->submenu()->parentItem(), first);
    // Opening the first shows the second's real menu: the placeholder attached last.
    open(first);
    EXPECT_EQ(titles(*first->submenu()), (std::vector<std::string>{"PDF"}));
}

TEST_F(TraversalTest, NestedTitledElementsAreFlattened) {
    launch(R"(
menubar
  "File"
    menu
      "Group"
        "Inner A"
        "Inner B"
          menu
            "Deep"
      "After"
)");
    readMenu("File");
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"Group", "Inner A", "Inner B", "After"}));
    EXPECT_TRUE(target->itemAt(2)->hasSubmenu());
}

TEST_F(TraversalTest, UnreadableOrEmptyLevelsLeaveMenuAsItWas) {
    launch(R"(
menubar
  "File"
    menu fail=AXChildren
      "New"
  "Leaf"
  "Gone" invalid
    menu
      "X"
  "Titled"
    menu "Submenu With Title"
      "Found"
)");
    target->addItem(MenuItem::create("Existing"));
    for (const char* path : {"File", "Leaf", "Gone"}) {
        readMenu(path);
        EXPECT_EQ(titles(*target), (std::vector<std::string>{"Existing"})) << path;
    }
    // The submenu element is found by its role even though it has a title.
    readMenu("Titled");
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"Existing", "Found"}));

    auto m = Menu::create("M");
    mirror->processAXMenuAsNSMenu(ElementRef(), *m, std::nullopt);
    EXPECT_EQ(m->numberOfItems(), 0u);
}

TEST_F(TraversalTest, UntitledSubmenuDirectlyBelowOutermostAttachesNothing) {
    launch(R"(
menubar
  menu
    "Orphan"
  "File"
)");
    auto m = Menu::create("Root");
    mirror->processAXMenuAsNSMenu(ax.element(pid, ""), *m, std::nullopt);
    EXPECT_EQ(titles(*m), (std::vector<std::string>{"File"}));
    EXPECT_FALSE(m->itemAt(0)->hasSubmenu());
}

TEST_F(TraversalTest, CycleIsReadOnceAndLogged) {
    launch(R"(
menubar
  "File" id=file
    menu
      "New"
  "Loop" id=loop
    "Inner"
      ref=loop
    "Next"
)");
    auto m = Menu::create("Root");
    mirror->processAXMenuAsNSMenu(ax.element(pid, ""), *m, std::nullopt);
    // Loop's own element appears again below it: kept as an item, not read again.
    EXPECT_EQ(titles(*m), (std::vector<std::string>{"File", "Loop", "Inner", "Loop", "Next"}));
    EXPECT_TRUE(m->itemAt(0)->hasSubmenu());
    ASSERT_EQ(log.messages().size(), 2u);  // the creation message, then the warning
    EXPECT_EQ(log.messages()[1], "Menu item \"Loop\" contains itself; it is read only once.");
}

TEST_F(TraversalTest, DeepNestingIsBoundedAndLogged) {
    launch("menubar\n  \"Top\"\n");
    constexpr int kLevels = 20000;
    ASSERT_TRUE(ax.modify(pid, "Top", [](sim::SimNode& top) {
        sim::SimNode* at = &top;
        for (int i = 0; i < kLevels; ++i) {
            auto n = std::make_shared<sim::SimNode>();
            n->title = std::string("L").append(std::to_string(i));
            at->children.push_back(n);
            at = n.get();
        }
    }));
    auto m = Menu::create("Root");
    mirror->processAXMenuAsNSMenu(ax.element(pid, ""), *m, std::nullopt);
    // The bar, then Top and its chain down to the limit.
    EXPECT_EQ(m->numberOfItems(), static_cast<std::size_t>(AppAccessibility::kMaxNestingDepth) + 1);
    EXPECT_EQ(m->itemAt(0)->title(), "Top");
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_NE(log.messages()[1].find("levels deep; its items are left out."), std::string::npos);
}

TEST_F(TraversalTest, ThreeReadsGiveNothingOnFailure) {
    launch(kFourMenus);
    EXPECT_EQ(mirror->elementOfAppWithFocus(), ax.applicationElement(pid));
    EXPECT_EQ(mirror->getAXMenuBarFor(ax.applicationElement(pid)), ax.element(pid, ""));
    ax.resetCounts();
    auto kids = mirror->menuItemsIn(ax.element(pid, ""));
    ASSERT_TRUE(kids);
    EXPECT_EQ(kids->size(), 4u);
    EXPECT_EQ(ax.counts().total(), 1) << "read directly, without the attribute list";

    long bare = ax.launch("Bare", "");
    EXPECT_FALSE(mirror->getAXMenuBarFor(ax.applicationElement(bare)));
    ax.deactivateAll();
    EXPECT_FALSE(mirror->elementOfAppWithFocus());
    EXPECT_FALSE(mirror->menuItemsIn(ElementRef()));
    ax.quit(pid);
    EXPECT_FALSE(mirror->menuItemsIn(ax.element(pid, "")));
}

TEST_F(TraversalTest, ApplicationQuittingMidReadLeavesNoMadeUpTitles) {
    // Quits at each moment of a rebuild in turn: whatever was read stays, nothing is named
    // after an element that could no longer be asked.
    for (int quitAt = 1; quitAt < 40; ++quitAt) {
        launch(kFourMenus);
        int requests = 0;
        ax.setRequestHook([&](const sim::SimRequest& r) {
            if (r.pid == pid && ++requests == quitAt) ax.quit(pid);
        });
        mirror->update();
        mirror->waitForCacheReaders();
        ax.setRequestHook({});
        for (const auto& item : mirror->menu()->items())
            EXPECT_EQ(item->title().find("<sim element"), std::string::npos) << "quit at " << quitAt;
    }
}

}  // namespace
}  // namespace tarnlow::test
