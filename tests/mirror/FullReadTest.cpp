/*
 * Checks that reading a menu tree ends when the tree is a cycle, very deep, very wide or doubles
 * its paths at each level, and that a message then tells what was left out. Small builders grow
 * such a tree under the one top-level item of a simulated application. The mirror is then built
 * over it, its cache readers finish, and FullRead::openAll or an ordinary opening fills the menus.
 */
#include "MirrorTestSupport.h"

#include <algorithm>
#include <functional>

#include "mirror/FullRead.h"

namespace tarnlow::test {
namespace {

constexpr std::size_t kBound = kMaxElementsPerRead;

std::shared_ptr<sim::SimNode> node(const std::string& role, std::optional<std::string> title = std::nullopt) {
    auto n = std::make_shared<sim::SimNode>();
    n->role = role;
    n->title = std::move(title);
    return n;
}

// Below the top-level item: a chain of submenus, one item each, `levels` deep.
void deepChain(sim::SimNode& top, int levels) {
    // Each node is stored in its parent before owner moves on to it, so the raw pointer stays
    // valid.
    sim::SimNode* owner = &top;
    for (int i = 0; i < levels; ++i) {
        auto menu = node("AXMenu");
        auto item = node("AXMenuItem", "Level " + std::to_string(i));
        menu->children.push_back(item);
        owner->children.push_back(menu);
        owner = item.get();
    }
}

// Below the top-level item: one menu holding the same entry 300 000 times.
void wideMenu(sim::SimNode& top) {
    auto menu = node("AXMenu");
    auto entry = node("AXMenuItem", "Entry");
    // Each child is the same node, so the list costs 300000 pointers and one entry, and its
    // neighbours are equal, which the cache reader test relies on.
    menu->children.assign(300000, entry);
    top.children.push_back(menu);
}

// Below the top-level item: 40 levels of menus whose two items both open the next menu (the
// second by reference), so that the ways down double at every level.
void doublingMenus(sim::SimNode& top) {
    auto next = node("AXMenu");
    top.children.push_back(next);
    // Each turn adds 4 nodes, and both items lead to the same next menu. Forty turns make 161
    // nodes but 2^40 ways down to the last menu, which stays empty.
    for (int i = 0; i < 40; ++i) {
        auto menu = next;
        next = node("AXMenu");
        next->id = "level" + std::to_string(i);
        auto left = node("AXMenuItem", "Left " + std::to_string(i));
        auto right = node("AXMenuItem", "Right " + std::to_string(i));
        left->children.push_back(next);
        auto again = node("AXMenu");
        again->refId = next->id;
        right->children.push_back(again);
        menu->children = {left, right};
    }
}

const char* kCycle = R"(
menubar
  "Loop"
    menu id=first
      "Next"
        menu
          "Further"
            menu
              "Back to the start"
                ref=first
)";

bool logged(const sim::SimLog& log, const std::string& part) {
    auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

TEST_F(MirrorTest, FullReadEndsWhateverTheTree) {
    struct Case {
        const char* what;
        std::function<void(sim::SimNode&)> build;  // null: the fixture as it stands
        const char* logSays;
    };
    const Case cases[] = {
        {"a cycle through three menus", nullptr, "holds itself"},
        {"6000 levels", [](sim::SimNode& top) { deepChain(top, 6000); }, "the rest are not opened"},
        {"300000 children", wideMenu, "the rest are left out"},
        {"doubling ways down", doublingMenus, "the rest are not opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long pid = ax.launch("Hostile", c.build ? "menubar\n  \"Loop\"\n" : kCycle);
        if (c.build) ax.modify(pid, "Loop", c.build);
        log.clear();
        makeMirror().update();
        // The readers work in the background; waiting keeps them from overlapping the full read.
        // The log was cleared before update, so messages from both kinds of reading count.
        mirror->waitForCacheReaders();
        // A depth of 0 asks for all levels, so here the built-in bounds have to end the read.
        const std::size_t items = FullRead::openAll(root(), 0, log);
        EXPECT_LE(items, 2 * kBound + 1);
        EXPECT_TRUE(logged(log, c.logSays)) << (log.messages().empty() ? "nothing logged" : log.messages().back());
        mirror.reset();
        ax.quit(pid);
    }
}

TEST_F(MirrorTest, FullReadOpensEverySubmenuDownToTheDepth) {
    ax.launch("Editor", R"(
menubar
  "File"
    menu
      "Open Recent"
        menu
          "a.txt"
          "More"
            menu
              "b.txt"
  "Help"
    menu
      "About"
)");
    makeMirror().update();
    // Depth 2 covers the top level, File and Help, and the menus right below it with Open Recent
    // and About: 4 items.
    EXPECT_EQ(FullRead::openAll(root(), 2, log), 2u + 2u);
    EXPECT_EQ(top("File")->submenu()->itemAt(0)->submenu()->numberOfItems(), 0u) << "third level left closed";
    // The result counts the whole tree, including what the first call had opened: those 4, then
    // a.txt and More, then b.txt, 7 in all.
    EXPECT_EQ(FullRead::openAll(root(), 0, log), 2u + 2u + 2u + 1u);
    EXPECT_TRUE(log.messages().empty() || !logged(log, "not opened"));
}

TEST_F(MirrorTest, CacheReaderTakesInTheBoundAndSaysSo) {
    long pid = ax.launch("Hostile", "menubar\n  \"Wide\"\n");
    ax.modify(pid, "Wide", wideMenu);
    makeMirror().update();
    mirror->waitForCacheReaders();
    ASSERT_EQ(mirror->cachedTitles("Hostile"), (std::vector<std::string>{"Wide"}));
    EXPECT_EQ(open("Wide").numberOfItems(), 1u) << "equal neighbours shown once";
    EXPECT_TRUE(logged(log, "holds more than " + std::to_string(kBound) + " elements"));
}

}  // namespace
}  // namespace tarnlow::test
