/*
 * Feeds hand-made NodeInfo values to MenuShape, with no backend or layer involved, and checks how
 * toolkit menus are turned into AX roles, titles and attributes. The result depends on three
 * inputs: the node, the facet (the object itself or the virtual menu it holds) and the placement,
 * which says what kind of parent it was met in. Several tests ask both ways, through the list of
 * attribute names and through the attribute's value, because the two must agree. The hidden entry
 * test judges a whole menu at once, since one entry alone does not tell.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/linux/atspi/MenuShape.h"

namespace tarnlow::lnx {
namespace {

// The defaults describe a node with no states, no children and no key binding. A missing binding
// is std::nullopt, which is not the same as an empty text. The placed field keeps its own default,
// so a test that needs an unplaced entry clears it afterwards.
NodeInfo node(std::uint32_t role, std::string name, std::uint64_t states = 0, int children = 0,
              std::optional<std::string> keyBinding = std::nullopt) {
    NodeInfo n;
    n.role = role;
    n.name = std::move(name);
    n.states = states;
    n.childCount = children;
    n.keyBinding = std::move(keyBinding);
    return n;
}

// Shifts a 64-bit one, because a plain int could not hold the bit of a state numbered 32 or
// higher.
constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }
// Leaves out the visible state on purpose: a node made with kOn alone counts as hidden as soon as
// a neighbour in its menu is visible.
constexpr std::uint64_t kOn = bit(atspiState::kEnabled) | bit(atspiState::kSensitive);

// Answers whether the attribute is offered for the node, which is a separate question from what
// asking for its value returns.
bool lists(const NodeInfo& n, Facet f, Placement p, const char* name) {
    auto names = MenuShape::attributeNames(n, f, p);
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct RoleCase {
    std::uint32_t role;
    const char* name;
    Placement placement;
    const char* presentedRole;
    // Unset means the node has no title at all; an empty string is a title that is empty, as a
    // separator has.
    std::optional<std::string> title;
    // True for an item that must show a menu below itself although its toolkit has no separate
    // object for that menu.
    bool holdsVirtualMenu;
};

TEST(MenuShape, RolesAndTitles) {
    const RoleCase cases[] = {
        {atspiRole::kMenuBar, "", Placement::Unknown, "AXMenuBar", std::nullopt, false},
        // GTK: a titled menu met in a menu bar or a menu is an item holding the virtual menu.
        {atspiRole::kMenu, "File", Placement::InMenu, "AXMenuItem", "File", true},
        {atspiRole::kMenu, "Open Recent      ", Placement::InMenu, "AXMenuItem", "Open Recent", true},
        // Qt: the menu below an item is the item's submenu, untitled.
        {atspiRole::kMenu, "File", Placement::InItem, "AXMenu", std::nullopt, false},
        {atspiRole::kMenuItem, "New      ", Placement::InMenu, "AXMenuItem", "New", false},
        {atspiRole::kCheckMenuItem, "Word Wrap", Placement::InMenu, "AXMenuItem", "Word Wrap", false},
        {atspiRole::kRadioMenuItem, "4  ", Placement::InMenu, "AXMenuItem", "4", false},
        {atspiRole::kTearoffMenuItem, "", Placement::InMenu, "AXMenuItem", std::nullopt, false},
        {atspiRole::kMenuItem, "   ", Placement::InMenu, "AXMenuItem", std::nullopt, false},
        {atspiRole::kSeparator, "", Placement::InMenu, "AXMenuItem", std::string(), false},
        {atspiRole::kEntry, "Search", Placement::InMenu, "AXTextField", std::nullopt, false},
        {atspiRole::kSpinButton, "", Placement::InMenu, "AXTextField", std::nullopt, false},
        {43, "OK", Placement::InMenu, "push button", "OK", false},
        {atspiRole::kFrame, "", Placement::Other, "frame", std::nullopt, false},
        // A title that is a classification word stays the title; the mirror decides.
        {atspiRole::kMenuItem, "AXMenu", Placement::InMenu, "AXMenuItem", "AXMenu", false},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " role " + std::to_string(c.role));
        const Presentation p = MenuShape::present(node(c.role, c.name), Facet::Object, c.placement);
        EXPECT_EQ(p.role, c.presentedRole);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.holdsVirtualMenu, c.holdsVirtualMenu);
        // The title attribute is offered exactly when there is a title. A separator's empty title
        // still counts, while an item named only with spaces has none.
        EXPECT_EQ(lists(node(c.role, c.name), Facet::Object, c.placement, ax::kTitle), c.title.has_value());
    }
    // The same GTK node seen from its other side: the item facet carries the title "File", so the
    // menu inside it goes without one.
    const Presentation v = MenuShape::present(node(atspiRole::kMenu, "File"), Facet::VirtualMenu, Placement::InItem);
    EXPECT_EQ(v.role, "AXMenu");
    EXPECT_FALSE(v.title);
}

// Placement follows from the presented role of the parent, not from the toolkit's role. Walking
// down a menu bar therefore alternates: the bar's children are InMenu and become items, an item's
// child is InItem and becomes a menu, and that menu's children are InMenu again.
TEST(MenuShape, ChildrenOfAMenuAreEntriesAndOfAnItemItsSubmenu) {
    EXPECT_EQ(MenuShape::placementOfChildren({"AXMenuBar", std::nullopt, false}), Placement::InMenu);
    EXPECT_EQ(MenuShape::placementOfChildren({"AXMenu", std::nullopt, false}), Placement::InMenu);
    EXPECT_EQ(MenuShape::placementOfChildren({"AXMenuItem", "File", false}), Placement::InItem);
    EXPECT_EQ(MenuShape::placementOfChildren({"frame", std::nullopt, false}), Placement::Other);
}

// The attribute must be readable in each of the four cases: a disabled item answers False rather
// than reporting an error.
TEST(MenuShape, EnabledNeedsEnabledAndSensitive) {
    auto enabled = [](std::uint64_t states) {
        AXResult r = MenuShape::attribute(node(atspiRole::kMenuItem, "Undo", states), Facet::Object,
                                          Placement::InMenu, ax::kEnabled);
        EXPECT_TRUE(r.ok());
        return *r.value.get<AXBoolean>();
    };
    EXPECT_EQ(enabled(kOn), AXBoolean::True);
    EXPECT_EQ(enabled(bit(atspiState::kEnabled)), AXBoolean::False);
    EXPECT_EQ(enabled(bit(atspiState::kSensitive)), AXBoolean::False);
    EXPECT_EQ(enabled(0), AXBoolean::False);
}

// A checked item has the check mark; a check or radio item that is off has an empty mark (its
// box shows, empty); a plain item that is off has none.
TEST(MenuShape, MarkWhenCheckedAndEmptyForAToggleThatIsOff) {
    const struct {
        NodeInfo node;
        std::optional<std::string> mark;
    } cases[] = {
        {node(atspiRole::kCheckMenuItem, "Word Wrap", kOn | bit(atspiState::kChecked)), "\xE2\x9C\x93"},
        {node(atspiRole::kCheckMenuItem, "Word Wrap", kOn), ""},
        {node(atspiRole::kRadioMenuItem, "Unix (LF)", kOn), ""},
        {node(atspiRole::kMenuItem, "Statusbar", kOn | bit(atspiState::kChecked)), "\xE2\x9C\x93"},
        {node(atspiRole::kMenuItem, "Save", kOn), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.name + " role " + std::to_string(c.node.role));
        EXPECT_EQ(lists(c.node, Facet::Object, Placement::InMenu, ax::kMenuItemMarkChar), c.mark.has_value());
        const AXResult mark = MenuShape::attribute(c.node, Facet::Object, Placement::InMenu, ax::kMenuItemMarkChar);
        if (!c.mark) {
            // Asking for a mark that is not offered must be refused, not answered with an empty
            // string, because an empty string already means a toggle that is off.
            EXPECT_EQ(mark.error, AXError::AttributeUnsupported);
            // There is no expected mark to dereference for this row.
            continue;
        }
        ASSERT_TRUE(mark.ok());
        EXPECT_EQ(*mark.value.get<std::string>(), *c.mark);
    }
}

TEST(MenuShape, KeyEquivalentAttributesFollowTheBinding) {
    const NodeInfo save = node(atspiRole::kMenuItem, "Save As...", kOn, 0, "a;<Alt>f:a;<Primary><Shift>s");
    EXPECT_TRUE(lists(save, Facet::Object, Placement::InMenu, ax::kMenuItemCmdChar));
    EXPECT_TRUE(lists(save, Facet::Object, Placement::InMenu, ax::kMenuItemCmdModifiers));
    EXPECT_FALSE(lists(save, Facet::Object, Placement::InMenu, ax::kMenuItemCmdGlyph));
    EXPECT_EQ(*MenuShape::attribute(save, Facet::Object, Placement::InMenu, ax::kMenuItemCmdChar).value.get<std::string>(), "S");
    // The third field holds Ctrl, Shift and s. Ctrl being present leaves out the 8 and Shift adds
    // 1, so the sum is 1.
    EXPECT_EQ(*MenuShape::attribute(save, Facet::Object, Placement::InMenu, ax::kMenuItemCmdModifiers).value.get<std::int64_t>(), 1);

    // A function key has no character, so it is offered as a glyph and the character attribute is
    // left out.
    const NodeInfo full = node(atspiRole::kMenuItem, "Fullscreen", kOn, 0, "f;<Alt>v:f;F11");
    EXPECT_FALSE(lists(full, Facet::Object, Placement::InMenu, ax::kMenuItemCmdChar));
    EXPECT_EQ(*MenuShape::attribute(full, Facet::Object, Placement::InMenu, ax::kMenuItemCmdGlyph).value.get<std::int64_t>(), 121);

    // A mnemonic alone, or no action at all: no key equivalent, no modifiers.
    for (const NodeInfo& n : {node(atspiRole::kMenuItem, "Save All", kOn, 0, "l;<Alt>f:l;"),
                              node(atspiRole::kMenuItem, "Save All", kOn)}) {
        EXPECT_FALSE(lists(n, Facet::Object, Placement::InMenu, ax::kMenuItemCmdModifiers));
        EXPECT_FALSE(lists(n, Facet::Object, Placement::InMenu, ax::kMenuItemCmdChar));
    }
    // Never an alternate.
    EXPECT_FALSE(lists(save, Facet::Object, Placement::InMenu, ax::kMenuItemPrimaryUIElement));
}

TEST(MenuShape, QtMnemonicIsNoShortcut) {
    // Qt reports one text that may be either a mnemonic or a shortcut, so the title decides.
    // "Alt+R" on "Open Recent" matches a letter of the title and gives no key binding; "Alt+Z" on
    // "Print" matches none and is kept. "Alt+Up" is kept as well, since Up is a key name and not a
    // letter.
    auto key = [](const char* name, const char* binding) {
        return MenuShape::keyBinding(node(atspiRole::kMenuItem, name, kOn, 0, std::string(binding)));
    };
    EXPECT_FALSE(key("Open Recent", "Alt+R"));
    EXPECT_TRUE(key("Line Up", "Alt+Up"));
    EXPECT_TRUE(key("Print", "Alt+Z"));        // no such letter in the title: a shortcut
    EXPECT_TRUE(key("Open Recent", "Ctrl+R"));
    EXPECT_TRUE(key("Open Recent", "r;<Alt>f:r;<Alt>r"));  // GTK says which field is which
}

// The counterpart of the Qt mnemonic test: an Alt and letter text that is refused there as a
// shortcut is the access key here, and one that is a shortcut there gives no access key.
TEST(MenuShape, AccessKeyOfItemsAndSubmenus) {
    struct Case {
        std::uint32_t role;
        const char* name;
        const char* binding;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {atspiRole::kMenu, "File", "<Alt>f;;", "f"},                       // GTK, in the menu bar
        {atspiRole::kMenuItem, "Save As...", "a;<Alt>f:a;<Primary><Shift>s", "a"},
        {atspiRole::kMenuItem, "Open Recent", "Alt+R", "r"},               // Qt, without a shortcut
        {atspiRole::kMenuItem, "Print", "Alt+Z", std::nullopt},            // Qt's shortcut
        {atspiRole::kMenuItem, "Save", "Ctrl+S", std::nullopt},
        {atspiRole::kMenuItem, "Save", ";;<Primary>s", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        const NodeInfo n = node(c.role, c.name, kOn, 0, std::string(c.binding));
        EXPECT_EQ(MenuShape::accessKey(n), c.key);
        EXPECT_EQ(lists(n, Facet::Object, Placement::InMenu, ax::kMenuItemAccessKey), c.key.has_value());
        if (c.key) {
            const auto given = MenuShape::attribute(n, Facet::Object, Placement::InMenu, ax::kMenuItemAccessKey);
            EXPECT_EQ(*given.value.get<std::string>(), *c.key);
        }
    }
    EXPECT_FALSE(MenuShape::accessKey(node(atspiRole::kMenuItem, "Save", kOn)));
}

// The rule has two steps. If at least one entry is visible, those without the visible state are
// hidden. If none is, the entries without a place are hidden, but only when some other entry has
// one; with two unplaced entries and nothing else, both stay. This keeps a menu from being emptied
// when its application reports neither.
TEST(MenuShape, HiddenEntriesAreThoseWithoutTheVisibleStateOrAPlace) {
    const NodeInfo shown = node(atspiRole::kMenuItem, "Ada", kOn | bit(atspiState::kVisible));
    const NodeInfo hidden = node(atspiRole::kMenuItem, "invisible", kOn);  // Geany's stand-in
    const NodeInfo hiddenSeparator = node(atspiRole::kSeparator, "", kOn);
    NodeInfo unplaced = node(atspiRole::kMenuItem, "Run", kOn);  // FeatherPad's, Qt 5
    unplaced.placed = false;
    // A copy, so that hiddenSeparator itself keeps its place and can stand beside the unplaced one
    // in the same case.
    NodeInfo unplacedSeparator = hiddenSeparator;
    unplacedSeparator.placed = false;
    const struct {
        std::vector<const NodeInfo*> entries;
        // One flag for each entry, in the order given; unreadable entries get a flag too, and an
        // empty menu gives an empty list.
        std::vector<bool> hidden;
    } cases[] = {
        {{&hidden, &shown, &hiddenSeparator, &shown}, {true, false, true, false}},
        // Nothing visible: the application does not say, and every entry stays.
        {{&hidden, &hiddenSeparator}, {false, false}},
        // An entry that could not be read is never taken for hidden.
        {{nullptr, &shown, &hidden}, {false, false, true}},
        // Qt 5: nothing visible, and the entries it hides have no place on screen.
        {{&hidden, &unplaced, &unplacedSeparator, &hiddenSeparator}, {false, true, true, false}},
        {{&unplaced, &unplacedSeparator}, {false, false}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(MenuShape::hiddenEntries(c.entries), c.hidden);
}

TEST(MenuShape, VirtualMenuListsOnlyRoleAndChildren) {
    auto names = MenuShape::attributeNames(node(atspiRole::kMenu, "File"), Facet::VirtualMenu, Placement::InItem);
    // Compares the whole list, order included, so an attribute added to the virtual menu fails
    // here even if it is harmless elsewhere.
    EXPECT_EQ(names, (std::vector<std::string>{ax::kRole, ax::kChildren}));
}

}  // namespace
}  // namespace tarnlow::lnx
