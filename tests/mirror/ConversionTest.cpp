/*
 * Checks how one element of a simulated application's menu becomes a menu item record. Before each
 * test the fixture launches an application whose Edit menu holds the elements for the cases, and
 * builds a mirror over it. A test finds an element by title or position, hands it to
 * getMenuItemForElement and compares the record. Options set on the mirror last until changed, so
 * the loops that vary one set it again for each case. Further tests cover request counts, the
 * lookup tables and how long an action node holds its element.
 */
#include "MirrorTestSupport.h"

namespace tarnlow::test {
namespace {

using namespace std::string_literals;

// One menu holding every item of the conversion cases.
class ConversionTest : public MirrorTest {
protected:
    long pid = 0;
    void SetUp() override {
        // The classification cases address positions 18 to 25 of this menu by number, counting
        // "Save As" as 0, so a new item belongs at the end; one put in earlier shifts them.
        pid = ax.launch("App", R"(
menubar
  "Edit"
    menu
      "Save As" cmd=S mods=1
      "F1 Help" cmd=H glyph=111
      "Odd Glyph" cmd=K glyph=5
      "Option" mods=2
      "Plain" cmd=P mods=0
      "Unknown Mods" mods=16
      "No Command" mods=8
      "Control" mods=12
      "Checked" checked
      "Dashed" mark=-
      "Dotted" mark=.
      "Disabled" disabled
      "No Enabled Value" enabled=none
      "Enabled Unlisted" missing=AXEnabled
      "Enabled Fails" fail=AXEnabled
      "Primary"
      "Alternate" primary="Primary"
      "Same Title" primary=self
      "AXMenu"
      "AXMenuItem"
      "AXTextField"
      "-"
      separator
      item
      textfield
      menu
      "Role Fails" fail=AXRole cmd=R
      "Super Shift" mods=13
      "Access" key=A
      "Access Umlaut" key=ö
      "Access Two" key=ab
      "Access Space" key=" "
      "Unticked" mark=""
)");
        makeMirror();
    }
    MenuItemRecord convert(const std::string& title) {
        ElementRef e = ax.element(pid, "Edit/" + title);
        // An ASSERT cannot be used in a function that returns a value, so a wrong title is
        // reported here and the conversion still runs on an empty reference.
        EXPECT_TRUE(e) << title;
        return mirror->getMenuItemForElement(e);
    }
    // Children of the Edit menu by position, for the untitled ones.
    MenuItemRecord convertAt(std::size_t index) {
        // The node of "Edit" has the menu as its first child, and the menu's children are the
        // items. The index is not checked, so it must be below their number.
        auto bar = ax.element(pid, "Edit").as<sim::SimElement>()->node();
        auto child = bar->children[0]->children[index];
        return mirror->getMenuItemForElement(ElementRef(std::make_shared<sim::SimElement>(child)));
    }
};

// The key comes from the glyph where the table has it, else from the command character in lower
// case; without either it is empty. The mask is found separately: mods=1 gives 0x120000 even with
// key equivalents off, and a value without an entry, such as 16, gives 0x100000.
TEST_F(ConversionTest, KeyEquivalentsAndMasks) {
    struct Case {
        std::string title;
        bool keyEquivalents;
        std::string key;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"Save As", true, "s", 0x120000},
        {"Save As", false, "", 0x120000},
        {"F1 Help", true, "\xEF\x9C\x84", 0x100000},  // U+F704: the glyph wins
        {"Odd Glyph", true, "k", 0x100000},           // no entry for glyph 5
        {"Option", false, "", 0x180000},               // the mask is set without key equivalents
        {"Plain", true, "p", 0x100000},                // value 0 has no entry
        {"Unknown Mods", true, "", 0x100000},
        {"Super Shift", true, "", 0x60000},
        {"No Command", true, "", 0},
        {"Control", true, "", 0x40000},
    };
    for (const auto& c : cases) {
        mirror->setKeyEquivalents(c.keyEquivalents);
        auto record = convert(c.title);
        ASSERT_EQ(record.type, "AXMenuItem");
        EXPECT_EQ(record.menuItem->keyEquivalent(), c.key) << c.title;
        EXPECT_EQ(record.menuItem->keyEquivalentModifierMask(), c.mask) << c.title;
    }
}

// Length counts characters, not bytes: "ö" takes two bytes in UTF-8 and is accepted, while "ab"
// and a lone space give an empty access key.
TEST_F(ConversionTest, AccessKeysAreOneCharacterInLowerCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"Access", "a"}, {"Access Umlaut", "ö"}, {"Access Two", ""}, {"Access Space", ""}, {"Plain", ""}};
    for (const auto& [title, key] : cases) {
        auto item = convert(title).menuItem;
        ASSERT_TRUE(item) << title;
        EXPECT_EQ(item->accessKey(), key) << title;
        EXPECT_EQ(item->copy()->accessKey(), key) << title;
    }
}

// A dash or a dot as mark gives state 1, and an empty mark gives 0 but still makes the item a
// toggle. Enabled has to be read as true: a missing value, an unlisted attribute and a failed read
// all count as disabled.
TEST_F(ConversionTest, StateEnabledAndAlternate) {
    struct Case {
        std::string title;
        bool fold;
        int state;
        bool enabled;
        bool alternate;
        bool toggle = false;
    };
    const Case cases[] = {
        {"Checked", false, 1, true, false, true},
        {"Dashed", false, 1, true, false, true},
        {"Dotted", false, 1, true, false, true},
        {"Unticked", false, 0, true, false, true},  // a toggle that is off: an empty mark
        {"Plain", false, 0, true, false},
        {"Disabled", false, 0, false, false},
        {"No Enabled Value", false, 0, false, false},
        {"Enabled Unlisted", false, 0, false, false},
        {"Enabled Fails", false, 0, false, false},
        {"Alternate", true, 0, true, true},
        {"Alternate", false, 0, true, false},
        {"Same Title", true, 0, true, false},
        {"Primary", true, 0, true, false},
    };
    for (const auto& c : cases) {
        // An item is an alternate only with folding on and a primary element other than itself, so
        // "Alternate" is listed with both settings.
        mirror->setFoldAlternateItems(c.fold);
        auto item = convert(c.title).menuItem;
        ASSERT_TRUE(item) << c.title;
        EXPECT_EQ(item->state(), c.state) << c.title;
        EXPECT_EQ(item->isEnabled(), c.enabled) << c.title;
        EXPECT_EQ(item->isAlternate(), c.alternate) << c.title << " fold " << c.fold;
        EXPECT_EQ(item->isToggle(), c.toggle) << c.title;
        EXPECT_EQ(item->copy()->isToggle(), c.toggle) << c.title;
    }
}

// A title can pass for a role name: an item titled "AXMenu" gets the type of an untitled menu, and
// one titled "AXMenuItem" that of an untitled item. Both the title "-" and the fixture's separator
// give a separator item.
TEST_F(ConversionTest, ClassificationBySeparatorsMenusAndSkippedElements) {
    struct Case {
        std::size_t index;  // position in the Edit menu
        std::string type;
        bool separator;
    };
    const Case cases[] = {
        {18, "AXMenu", false},      // titled "AXMenu"
        {19, "AXOther", false},     // titled "AXMenuItem"
        {20, "AXOther", false},     // titled "AXTextField"
        {21, "AXMenuItem", true},   // "-"
        {22, "AXMenuItem", true},   // ""
        {23, "AXOther", false},     // untitled item
        {24, "AXOther", false},     // text field
        {25, "AXMenu", false},      // untitled menu
    };
    for (const auto& c : cases) {
        auto record = convertAt(c.index);
        EXPECT_EQ(record.type, c.type) << c.index;
        if (c.type != "AXMenuItem") {
            EXPECT_EQ(record.menuItem, nullptr) << c.index;
        } else {
            ASSERT_TRUE(record.menuItem);
            EXPECT_EQ(record.menuItem->isSeparatorItem(), c.separator);
            EXPECT_EQ(record.menuItem->target(), nullptr) << "a separator has no action node";
            EXPECT_TRUE(record.menuItem->action().empty());
        }
    }
}

// The press goes from the item through its action node to the element it was made from, and a copy
// reaches the same element.
TEST_F(ConversionTest, OrdinaryItemPressesItsRealItem) {
    mirror->setKeyEquivalents(true);
    auto item = convert("Save As").menuItem;
    EXPECT_EQ(item->title(), "Save As");
    EXPECT_EQ(item->action(), "clickMenuItem");
    auto node = nodeOf(*item);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->itemAXUIElementRef(), ax.element(pid, "Edit/Save As"));
    item->performAction();
    item->copy()->performAction();
    ASSERT_EQ(ax.presses().size(), 2u);
    EXPECT_EQ(ax.presses()[0].title, "Save As");
    EXPECT_EQ(ax.presses()[1].title, "Save As");
}

// Only the title suffers from the failed role read: it falls back to the generic description,
// while the key from cmd=R and the action node are still there.
TEST_F(ConversionTest, UnreadableRoleGivesGenericTitle) {
    mirror->setKeyEquivalents(true);
    ElementRef e = ax.element(pid, "Edit/Role Fails");
    auto record = mirror->getMenuItemForElement(e);
    ASSERT_EQ(record.type, "AXMenuItem");
    EXPECT_EQ(record.menuItem->title(), e->genericDescription());
    EXPECT_EQ(record.menuItem->keyEquivalent(), "r") << "the other reads go on";
    EXPECT_TRUE(nodeOf(*record.menuItem));
    EXPECT_EQ(mirror->getMenuItemForElement(ElementRef()).type, "AXOther");
}

TEST_F(ConversionTest, RequestsPerConversion) {
    struct Case {
        std::string title;
        long requests;
    };
    // Element text: role, names, title (3); six attribute reads of two requests each (12), the
    // access key's with the names the glyph's read fetched: nothing where it is not listed, else
    // its value (1); a primary element's text three more; an attribute not listed costs its
    // names alone. A skipped element costs its text alone.
    const Case cases[] = {
        {"Plain", 15},
        {"Alternate", 18},
        {"Access", 16},
        {"AXMenuItem", 3},
        {"AXMenu", 3},
        {"-", 3},
        {"Enabled Unlisted", 14},
    };
    for (const auto& c : cases) {
        ax.resetCounts();
        convert(c.title);
        EXPECT_EQ(ax.counts().total(), c.requests) << c.title;
    }
    ax.resetCounts();
    convertAt(23);  // untitled item: role and names
    EXPECT_EQ(ax.counts().total(), 2);
    EXPECT_EQ(ax.counts().value("AXTitle"), 0);
}

// The key is fixed in the item when it is made, so switching the option off leaves "s" in the
// earlier item.
TEST_F(ConversionTest, OptionsTakeEffectForLaterConversionsOnly) {
    mirror->setKeyEquivalents(true);
    auto before = convert("Save As").menuItem;
    mirror->setKeyEquivalents(false);
    EXPECT_EQ(before->keyEquivalent(), "s");
    EXPECT_EQ(convert("Save As").menuItem->keyEquivalent(), "");
}

TEST_F(ConversionTest, LookupTables) {
    const auto& glyphs = *mirror->glyphLookupTable();
    const auto& mods = *mirror->modifierLookupTable();
    // The native tables, and the keys and combinations a Linux desktop adds.
    EXPECT_EQ(glyphs.size(), 119u);
    EXPECT_EQ(mods.size(), 15u);
    // Keys are glyph codes as decimal text, values are UTF-8. Several codes may share one value:
    // 16 and 106 both give U+F701.
    const std::pair<const char*, std::string> glyphCases[] = {
        {"11", "\r"},           {"16", "\xEF\x9C\x81"}, {"23", "\b"},           {"24", "\xEF\x9C\x82"},
        {"25", "\xEF\x9C\x80"}, {"26", "\xEF\x9C\x83"}, {"27", "\x1B"},         {"32", " "},
        {"98", "\xEF\x9C\xAC"}, {"100", "\xEF\x9C\x82"}, {"101", "\xEF\x9C\x83"}, {"102", "\xEF\x9C\xA9"},
        {"104", "\xEF\x9C\x80"}, {"105", "\xEF\x9C\xAB"}, {"106", "\xEF\x9C\x81"}, {"107", "\xEF\x9C\xAD"},
        {"111", "\xEF\x9C\x84"}, {"117", "\xEF\x9C\x8A"}, {"123", "\xEF\x9C\x90"}, {"140", "\xE2\x8F\x8F"},
        {"10", "\xEF\x9C\xA8"},  {"124", "\xEF\x9C\x91"}, {"146", "\xEF\x9C\x96"}, {"4135", "\xEF\x9C\xA7"},
    };
    for (const auto& [code, text] : glyphCases) EXPECT_EQ(glyphs.at(code), text) << code;
    for (const char* missing : {"0", "5", "110", "126", "141", "4176"}) EXPECT_EQ(glyphs.count(missing), 0u) << missing;
    // The value is a set of bits: 1 adds 0x20000, 2 adds 0x80000, 4 adds 0x40000, and 8 takes away
    // 0x100000, which is otherwise included. So 13 = 8 + 4 + 1 gives 0x40000 + 0x20000 = 0x60000.
    const std::pair<const char*, std::uint32_t> modCases[] = {
        {"1", 0x120000}, {"2", 0x180000}, {"3", 0x1A0000}, {"4", 0x140000}, {"6", 0x1C0000},
        {"8", 0},        {"9", 0x20000},  {"10", 0x80000}, {"11", 0xA0000}, {"12", 0x40000},
        {"5", 0x160000}, {"7", 0x1E0000}, {"13", 0x60000}, {"14", 0xC0000}, {"15", 0xE0000},
    };
    for (const auto& [value, mask] : modCases) EXPECT_EQ(mods.at(value), mask) << value;
    for (const char* missing : {"0", "16"}) EXPECT_EQ(mods.count(missing), 0u) << missing;

    // Building again leaves the same tables.
    const auto* glyphTable = mirror->glyphLookupTable();
    const auto* modTable = mirror->modifierLookupTable();
    // Neither call may replace a table or add to it, since pointers and references obtained
    // earlier, like the two above, must stay valid.
    mirror->initializeGlyphLookUpTable();
    mirror->initializeModifierLookUpTable();
    EXPECT_EQ(mirror->glyphLookupTable(), glyphTable);
    EXPECT_EQ(mirror->modifierLookupTable(), modTable);
    EXPECT_EQ(glyphTable->size(), 119u);
}

TEST_F(ConversionTest, ActionNodeHoldsElementOnceAndGivesItUp) {
    ElementRef e = ax.element(pid, "Edit/Plain");
    const long base = e.useCount();
    auto item = MenuItem::create("x");
    {
        auto node = mirror->createActionNodeWith(e, *item);
        EXPECT_EQ(node->itemAXUIElementRef(), e);
        node->setItemAXUIElementRef(ax.element(pid, "Edit/Checked"));
        EXPECT_EQ(node->itemAXUIElementRef(), e) << "stored once";
        item->setTarget(node);
        item->setAction("clickMenuItem");
        auto c1 = item->copy(), c2 = item->copy();
        // The item and its copies share one node, and the node holds one reference, so three items
        // still add only 1.
        EXPECT_EQ(e.useCount(), base + 1);
        c1->performAction();
    }
    // The node must not own its item: if each kept the other alive, the count would stay at base +
    // 1 here.
    item.reset();
    EXPECT_EQ(e.useCount(), base) << "the last item gone, the node gives up its reference";
    EXPECT_EQ(ax.presses().size(), 1u);
}

TEST_F(ConversionTest, PressOnQuitApplicationReportsNothing) {
    auto item = convert("Plain").menuItem;
    ax.quit(pid);
    log.clear();
    // The result does not tell whether the application obeyed: the press is sent once and reaches
    // nothing, yet performAction returns true and nothing is logged.
    EXPECT_TRUE(item->performAction());
    EXPECT_TRUE(ax.presses().empty());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(ax.counts().action("AXPress"), 1);
}

}  // namespace
}  // namespace tarnlow::test
