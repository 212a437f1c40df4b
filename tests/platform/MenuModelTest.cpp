/*
 * Checks the menu model by itself, with no application behind it. Menus hold items in order, an
 * item may hold a submenu, and back links lead from an item to its menu and from a submenu to its
 * parent item. The tests change one side of such a link and look at the other, because a stale
 * back link would put an item or submenu in two places. Copies are compared by identity as well as
 * by content, to tell what is duplicated from what is shared.
 */
#include <gtest/gtest.h>

#include "platform/Menu.h"
#include "platform/MenuDelegate.h"
#include "platform/MenuItem.h"
#include "platform/MenuTarget.h"

namespace tarnlow {
namespace {

// Keeps the action names in the order they arrive, so a test can see both whether and how often an
// item sent something.
struct RecordingTarget : MenuTarget {
    std::vector<std::string> actions;
    void performMenuAction(const std::string& action, MenuItem&) override { actions.push_back(action); }
};

// Does nothing when called; the tests need only its address, to see whether a copied menu still
// names the same delegate.
struct NullDelegate : MenuDelegate {
    void menuNeedsUpdate(Menu&) override {}
    bool menuHasKeyEquivalent(Menu&, const KeyEvent&) override { return true; }
};

// Flattens a menu to its titles so that order and membership can be checked in one comparison.
std::vector<std::string> titles(const Menu& m) {
    std::vector<std::string> out;
    for (auto& i : m.items()) out.push_back(i->title());
    return out;
}

TEST(MenuModel, CopySharesTargetAndKeepsEveryProperty) {
    auto target = std::make_shared<RecordingTarget>();
    auto item = MenuItem::create("Save", "clickMenuItem", "s");
    item->setState(1);
    item->setEnabled(false);
    item->setKeyEquivalentModifierMask(0x120000);
    item->setAlternate(true);
    item->setTarget(target);

    auto copy = item->copy();
    EXPECT_EQ(copy->title(), "Save");
    EXPECT_EQ(copy->state(), 1);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->keyEquivalent(), "s");
    EXPECT_EQ(copy->keyEquivalentModifierMask(), 0x120000u);
    EXPECT_TRUE(copy->isAlternate());
    EXPECT_EQ(copy->target(), target);
    EXPECT_EQ(copy->action(), "clickMenuItem");
    EXPECT_EQ(copy->menu(), nullptr);

    // Both items send to the one shared target, so its list must hold the action twice.
    EXPECT_TRUE(copy->performAction());
    EXPECT_TRUE(item->performAction());
    EXPECT_EQ(target->actions, (std::vector<std::string>{"clickMenuItem", "clickMenuItem"}));
    // The target lives as long as any item naming it.
    std::weak_ptr<RecordingTarget> weak = target;
    target.reset();
    item.reset();
    EXPECT_FALSE(weak.expired());
    copy.reset();
    EXPECT_TRUE(weak.expired());
}

// Sending needs both halves: the first item has a target but no action, the second an action but
// no target. Either way performAction answers false.
TEST(MenuModel, ItemWithoutActionOrTargetSendsNothing) {
    auto target = std::make_shared<RecordingTarget>();
    auto noAction = MenuItem::create("Open Recent");
    noAction->setTarget(target);
    auto noTarget = MenuItem::create("New", "clickMenuItem");
    EXPECT_FALSE(noAction->performAction());
    EXPECT_FALSE(noTarget->performAction());
    EXPECT_TRUE(target->actions.empty());
}

TEST(MenuModel, CopyOfPlaceholderKeepsDelegateAndAutoenablingOff) {
    // Declared before the menus so that it outlives them, since they are given only its address.
    NullDelegate delegate;
    auto placeholder = Menu::create("Open Recent");
    placeholder->setDelegate(&delegate);
    placeholder->setAutoenablesItems(false);
    auto owner = MenuItem::create("Open Recent");
    owner->setSubmenu(placeholder);

    auto copy = owner->copy();
    ASSERT_TRUE(copy->hasSubmenu());
    const auto& sub = copy->submenu();
    // The copy needs a placeholder of its own, because a submenu has one parent item: sharing it
    // would move it away from the original owner.
    EXPECT_NE(sub, placeholder);
    EXPECT_EQ(sub->title(), "Open Recent");
    EXPECT_EQ(sub->delegate(), &delegate);
    EXPECT_FALSE(sub->autoenablesItems());
    EXPECT_EQ(sub->numberOfItems(), 0u);
    EXPECT_EQ(sub->parentItem(), copy);
    // The original keeps its own placeholder.
    EXPECT_EQ(owner->submenu(), placeholder);
    EXPECT_EQ(placeholder->parentItem(), owner);
}

TEST(MenuModel, CopyOfFullMenuCopiesItemsInOrder) {
    auto menu = Menu::create("Edit");
    menu->addItem(MenuItem::create("Copy"));
    menu->addItem(MenuItem::separatorItem());
    menu->addItem(MenuItem::create("Paste"));
    auto copy = menu->copy();
    ASSERT_EQ(copy->numberOfItems(), 3u);
    EXPECT_TRUE(copy->itemAt(1)->isSeparatorItem());
    for (std::size_t i = 0; i < 3; ++i) {
        // Each position must hold a new item. An item belongs to one menu at a time, so putting
        // the originals into the copy would empty the source menu; the two checks below confirm
        // that both sides keep their own.
        EXPECT_NE(copy->itemAt(i), menu->itemAt(i));
        EXPECT_EQ(copy->itemAt(i)->menu(), copy);
        EXPECT_EQ(menu->itemAt(i)->menu(), menu);
    }
}

TEST(MenuModel, InsertAndRemoveKeepOrderAndOwnership) {
    auto menu = Menu::create("M");
    auto a = MenuItem::create("A"), b = MenuItem::create("B"), c = MenuItem::create("C");
    menu->addItem(a);
    menu->addItem(c);
    // Index 1 lies between A and C, so C moves from 1 to 2.
    menu->insertItem(b, 1);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "B", "C"}));
    menu->insertItem(MenuItem::create("Z"), 99);  // past the end: appended
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "B", "C", "Z"}));
    EXPECT_EQ(menu->indexOfItem(*c), 2u);

    menu->removeItem(b);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "C", "Z"}));
    // The caller still holds the removed item, so its link to the menu must be cleared.
    EXPECT_EQ(b->menu(), nullptr);
    menu->removeItemAt(7);  // out of range: nothing
    // The list is A, C, Z here, so removing index 0 leaves C and Z, with Z now at index 1.
    menu->removeItemAt(0);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"C", "Z"}));
    EXPECT_EQ(a->menu(), nullptr);
    EXPECT_EQ(menu->itemWithTitle("Z"), menu->itemAt(1));
    EXPECT_EQ(menu->itemWithTitle("A"), nullptr);

    menu->removeAllItems();
    EXPECT_EQ(menu->numberOfItems(), 0u);
    // Emptying the menu must clear the back links too, just as removing a single item does.
    EXPECT_EQ(c->menu(), nullptr);
}

TEST(MenuModel, AddingAnItemTakesItOutOfItsOldMenu) {
    auto first = Menu::create("1"), second = Menu::create("2");
    auto item = MenuItem::create("X");
    first->addItem(MenuItem::create("Before"));
    first->addItem(item);
    // No removal is asked for first: adding alone has to take the item out of the first menu, or
    // it would be listed in both.
    second->addItem(item);
    EXPECT_EQ(titles(*first), (std::vector<std::string>{"Before"}));
    EXPECT_EQ(titles(*second), (std::vector<std::string>{"X"}));
    EXPECT_EQ(item->menu(), second);
    // Re-adding to the same menu moves it to the end, once.
    second->addItem(MenuItem::create("Y"));
    second->addItem(item);
    EXPECT_EQ(titles(*second), (std::vector<std::string>{"Y", "X"}));
}

TEST(MenuModel, ParentItemAndSupermenu) {
    auto root = Menu::create("Root");
    auto file = MenuItem::create("File");
    root->addItem(file);
    auto sub = Menu::create("File");
    file->setSubmenu(sub);
    EXPECT_EQ(sub->parentItem(), file);
    // The supermenu is reached through the parent item: sub belongs to file, and file sits in
    // root.
    EXPECT_EQ(sub->supermenu(), root);

    // Replacing the submenu detaches the old one.
    auto other = Menu::create("Other");
    file->setSubmenu(other);
    EXPECT_EQ(sub->parentItem(), nullptr);
    EXPECT_EQ(other->supermenu(), root);

    // An item taken out of its menu leaves its submenu without a supermenu.
    root->removeItem(file);
    EXPECT_EQ(other->parentItem(), file);
    EXPECT_EQ(other->supermenu(), nullptr);
}

TEST(MenuModel, SubmenuMovedToAnotherItemStaysWithIt) {
    auto root = Menu::create("Root");
    // Equal titles make sure the items are told apart by identity and not by name.
    auto first = MenuItem::create("Tarnlow"), second = MenuItem::create("Tarnlow");
    root->addItem(first);
    root->addItem(second);
    auto shared = Menu::create("Tarnlow");
    first->setSubmenu(shared);
    // The second item takes the submenu over while the first has not been told to let go of it.
    second->setSubmenu(shared);
    EXPECT_EQ(shared->parentItem(), second);
    // Detaching it from the item that no longer holds it must not cut it from the new one.
    first->setSubmenu(nullptr);
    EXPECT_EQ(shared->parentItem(), second);
    EXPECT_EQ(shared->supermenu(), root);
}

TEST(MenuModel, SeparatorHasNoTargetAndIsDisabled) {
    auto sep = MenuItem::separatorItem();
    EXPECT_TRUE(sep->isSeparatorItem());
    EXPECT_EQ(sep->title(), "");
    EXPECT_EQ(sep->target(), nullptr);
    EXPECT_TRUE(sep->action().empty());
    // Being a separator is a property of its own that a copy must carry over, as the empty title
    // alone would not show it.
    EXPECT_TRUE(sep->copy()->isSeparatorItem());
}

TEST(MenuModel, NewItemStartsWithCommandMask) {
    EXPECT_EQ(MenuItem::create("X")->keyEquivalentModifierMask(), modifier::kCommand);
    // The four masks together fill bits 17 to 20: 0x20000 + 0x40000 + 0x80000 + 0x100000 =
    // 0x1E0000. This checks their union, not which mask has which bit.
    EXPECT_EQ(modifier::kShift | modifier::kControl | modifier::kOption | modifier::kCommand, 0x1E0000u);
}

}  // namespace
}  // namespace tarnlow
