#include <thread>

#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "platform/AccessibilityHelpers.h"
#include "platform/linux/atspi/AtspiAccessibility.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;
constexpr const char* kBus = ":1.9";
constexpr auto kShown = FakeAtspiBackend::bit(atspiState::kEnabled) | FakeAtspiBackend::bit(atspiState::kSensitive) |
                        FakeAtspiBackend::bit(atspiState::kVisible);
constexpr auto kHidden = kShown & ~FakeAtspiBackend::bit(atspiState::kVisible);

// An application that fills menus only when they open: Gecko makes a menu's entries a little
// after its click action opened it; a GTK application fills them as the menu shows.
class OpeningBackend : public FakeAtspiBackend {
public:
    struct Entry {
        std::uint32_t role;
        std::string name;
    };
    std::string toolkit = "Gecko";
    int readsBeforeEntries = 2;  // reads of the menu after the click before its entries are there
    std::map<std::string, std::vector<Entry>> fills;  // by the name of the menu they fill
    std::vector<std::string> calls;

    std::string toolkitName(const std::string&) override { return toolkit; }
    AXError press(const ObjectRef& object) override {
        calls.push_back("press " + node(kBus, object.path).name);
        pending_ = object.path;
        pendingReads_ = readsBeforeEntries;
        return AXError::Success;
    }
    MatchedChildren childrenMatching(const ObjectRef& parent, const std::vector<MatchRule>& rules) override {
        countRead(parent);
        return FakeAtspiBackend::childrenMatching(parent, rules);
    }
    std::vector<Described> describe(const std::vector<ObjectRef>& objects, bool keyBinding) override {
        for (const auto& o : objects) countRead(o);
        return FakeAtspiBackend::describe(objects, keyBinding);
    }

private:
    void countRead(const ObjectRef& o) {
        if (toolkit != "Gecko" || o.path != pending_ || pendingReads_-- > 0) return;
        auto it = fills.find(node(kBus, std::exchange(pending_, std::string())).name);
        if (it == fills.end()) return;
        for (const auto& entry : it->second) add(kBus, o.path, entry.role, entry.name, kShown);
        fills.erase(it);
    }
    std::string pending_;
    int pendingReads_ = 0;
};

struct MenuReading : ::testing::Test {
    std::shared_ptr<OpeningBackend> bus = std::make_shared<OpeningBackend>();
    std::string bar;
    std::unique_ptr<AtspiAccessibility> ax;

    void SetUp() override {
        bus = std::make_shared<OpeningBackend>();
        auto& app = bus->apps[kBus];
        app.pid = 77;
        app.objects[kApplicationRootPath].node.role = atspiRole::kApplication;
        app.objects[kApplicationRootPath].node.name = "Editor";
        const auto frame = bus->add(kBus, kApplicationRootPath, atspiRole::kFrame, "Editor",
                                    kShown | FakeAtspiBackend::bit(atspiState::kActive));
        bar = bus->add(kBus, frame, atspiRole::kMenuBar, "", kShown);
        makeLayer();
    }
    void makeLayer() {
        ax = std::make_unique<AtspiAccessibility>(
            bus, [] { return std::optional<ActiveWindowInfo>(ActiveWindowInfo{7, 77, "editor", "Editor"}); });
    }

    AXValue value(const ElementRef& e, const char* attribute) {
        AXResult r = ax->copyAttributeValue(e, attribute);
        EXPECT_TRUE(r.ok()) << attribute;
        return r.value;
    }
    std::vector<ElementRef> children(const ElementRef& e) {
        std::vector<ElementRef> out;
        const AXValue list = value(e, ax::kChildren);
        if (const AXList* l = list.get<AXList>())
            for (const auto& c : *l) out.push_back(*c.get<ElementRef>());
        return out;
    }
    std::vector<std::string> titles(const ElementRef& menu) {
        std::vector<std::string> out;
        for (const auto& c : children(menu)) out.push_back(describeValue(*ax, c).value_or("?"));
        return out;
    }
    ElementRef menuBar() {
        const ElementRef application = *value(ax->createSystemWide(), ax::kFocusedApplication).get<ElementRef>();
        return *value(application, ax::kMenuBar).get<ElementRef>();
    }
    // The entries of the menu the titles lead to, as the mirror finds them.
    std::vector<std::string> menu(const std::vector<std::string>& path) {
        ElementRef at = menuBar();
        for (const auto& title : path) {
            ElementRef item;
            for (const auto& c : children(at))
                if (describeValue(*ax, c) == title) item = c;
            if (!item) return {"no " + title};
            const auto held = children(item);
            if (held.size() != 1) return {"no menu in " + title};
            at = held[0];
        }
        return titles(at);
    }
};

// Geany's Document > Set Filetype holds an item its own menu never shows: it lacks the visible
// state. Entries of a closed menu are visible although not showing.
TEST_F(MenuReading, HiddenEntriesAreLeftOutWhetherAskedAtOnceOrOneByOne) {
    bus->add(kBus, bar, atspiRole::kMenu, "Hidden Menu", kHidden);
    const auto document = bus->add(kBus, bar, atspiRole::kMenu, "Document", kShown);
    bus->add(kBus, document, atspiRole::kMenuItem, "invisible", kHidden);
    bus->add(kBus, document, atspiRole::kMenuItem, "Ada source file", kShown);
    bus->add(kBus, document, atspiRole::kSeparator, "", kHidden);
    bus->add(kBus, document, atspiRole::kSeparator, "", kShown);
    bus->add(kBus, document, atspiRole::kCheckMenuItem, "Read Only", kHidden & ~FakeAtspiBackend::bit(atspiState::kSensitive));
    bus->add(kBus, document, atspiRole::kMenuItem, "Disabled", FakeAtspiBackend::bit(atspiState::kVisible));
    for (const bool collection : {true, false}) {
        SCOPED_TRACE(collection ? "asked at once" : "one by one");
        bus->collection = collection;
        EXPECT_EQ(titles(menuBar()), std::vector<std::string>{"Document"});
        EXPECT_EQ(menu({"Document"}), (std::vector<std::string>{"Ada source file", "", "Disabled"}));
    }
}

TEST_F(MenuReading, AGeckoMenuIsOpenedToBeReadByTheUsersReadingOnly) {
    bus->add(kBus, bar, atspiRole::kMenu, "Edit", kShown);
    bus->add(kBus, bar, atspiRole::kMenu, "File", kShown);
    bus->fills["File"] = {{atspiRole::kMenuItem, "New"}, {atspiRole::kMenu, "Recent"}};
    bus->fills["Recent"] = {{atspiRole::kMenuItem, "a.txt"}};

    // A reading ahead on another thread gets no value and opens nothing.
    AXResult ahead;
    const ElementRef fileMenu = children(children(menuBar())[1])[0];
    std::thread([&] { ahead = ax->copyAttributeValue(fileMenu, ax::kChildren); }).join();
    EXPECT_EQ(ahead.error, AXError::NoValue);
    EXPECT_TRUE(bus->calls.empty());

    EXPECT_EQ(menu({"File"}), (std::vector<std::string>{"New", "Recent"}));
    // The submenu fills while the menu is open; closing the menu closes both.
    EXPECT_EQ(bus->calls, (std::vector<std::string>{"press File", "press Recent", "press File"}));
    EXPECT_EQ(menu({"File", "Recent"}), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(bus->calls.size(), 3u) << "read as it is";
}

// Firefox's menu bar is hidden until Alt is pressed, and opening one of its menus shows it: once
// read, the keyboard goes to the window and back to the page, which hides it again. A menu bar
// on show stays so.
TEST_F(MenuReading, AGeckoMenuBarHiddenBeforeTheReadIsHiddenAgain) {
    const auto frame = bus->apps[kBus].objects[kApplicationRootPath].children[0];
    const auto page = bus->add(kBus, bus->add(kBus, frame, 38, "", kShown), 95, "Page", kShown);
    bus->add(kBus, page, 38, "", kShown);
    bus->add(kBus, bar, atspiRole::kMenu, "File", kShown);
    bus->fills["File"] = {{atspiRole::kMenuItem, "New"}};
    EXPECT_EQ(menu({"File"}), std::vector<std::string>{"New"});
    ASSERT_EQ(bus->focused.size(), 2u) << "the window, then its page";
    EXPECT_EQ(bus->focused[0].path, frame);
    EXPECT_EQ(bus->focused[1].path, page);

    bus->focused.clear();
    bus->node(kBus, bar).states |= FakeAtspiBackend::bit(atspiState::kShowing);
    bus->add(kBus, bar, atspiRole::kMenu, "Edit", kShown);
    bus->fills["Edit"] = {{atspiRole::kMenuItem, "Undo"}};
    makeLayer();
    EXPECT_EQ(menu({"Edit"}), std::vector<std::string>{"Undo"});
    EXPECT_TRUE(bus->focused.empty());
}

// Where the keyboard was elsewhere than in the page (the address bar), it goes back there; a
// reading that finds it still in the menu bar, shown from the reading before, gives it back to
// where it was before that one.
TEST_F(MenuReading, TheKeyboardGoesBackWhereItWasBeforeAGeckoMenuWasRead) {
    const auto frame = bus->apps[kBus].objects[kApplicationRootPath].children[0];
    const auto toolbar = bus->add(kBus, frame, 56, "", kShown);
    const auto address = bus->add(kBus, toolbar, atspiRole::kEntry, "Search or enter address", kShown);
    bus->add(kBus, bus->add(kBus, frame, 38, "", kShown), 95, "Page", kShown);
    const auto file = bus->add(kBus, bar, atspiRole::kMenu, "File", kShown);
    bus->add(kBus, bar, atspiRole::kMenu, "Edit", kShown);
    bus->fills["File"] = {{atspiRole::kMenuItem, "New"}};
    bus->fills["Edit"] = {{atspiRole::kMenuItem, "Undo"}};
    bus->keyboardFocus = ObjectRef{kBus, address};
    EXPECT_EQ(menu({"File"}), std::vector<std::string>{"New"});
    ASSERT_EQ(bus->focused.size(), 2u) << "the window, then the address bar";
    EXPECT_EQ(bus->focused[0].path, frame);
    EXPECT_EQ(bus->focused[1].path, address);

    bus->focused.clear();
    bus->keyboardFocus = ObjectRef{kBus, file};
    EXPECT_EQ(menu({"Edit"}), std::vector<std::string>{"Undo"});
    ASSERT_EQ(bus->focused.size(), 2u);
    EXPECT_EQ(bus->focused[1].path, address);
}

// Where opening fills nothing (and for Qt's submenus, which are not opened), the menu holds one
// disabled entry, which leads nowhere: a menu of the menu bar is one its application fills only
// as it opens (no application keeps one empty); a deeper one is only said to be empty.
TEST_F(MenuReading, AMenuThatStaysEmptySaysSo) {
    const auto view = bus->add(kBus, bar, atspiRole::kMenu, "View", kShown);
    bus->add(kBus, view, atspiRole::kMenuItem, "Zoom In", kShown);
    bus->add(kBus, view, atspiRole::kMenu, "Toolbars", kShown);  // nested: Gecko cannot open it alone
    const auto tools = bus->add(kBus, bar, atspiRole::kMenuItem, "Tools", kShown);  // Qt's shape
    bus->add(kBus, tools, atspiRole::kMenu, "Tools", kShown);
    bus->add(kBus, bar, atspiRole::kMenu, "Help", kShown);  // stays empty when opened
    const std::string text = "Editor fills this menu only when it opens it";
    EXPECT_EQ(menu({"View", "Toolbars"}), std::vector<std::string>{"Empty"});
    EXPECT_TRUE(bus->calls.empty()) << "a nested menu is not opened on its own";
    EXPECT_EQ(menu({"Tools"}), std::vector<std::string>{text});
    EXPECT_EQ(menu({"Help"}), std::vector<std::string>{text});
    EXPECT_EQ(bus->calls, (std::vector<std::string>{"press Help", "press Help"}));
    // GTK's menus are never opened.
    bus->toolkit = "GTK";
    bus->calls.clear();
    makeLayer();
    EXPECT_EQ(menu({"Help"}), std::vector<std::string>{text});
    EXPECT_TRUE(bus->calls.empty());

    ElementRef at = children(children(children(menuBar())[0])[0])[1];  // View > Toolbars
    const ElementRef entry = children(children(at)[0])[0];
    EXPECT_EQ(*value(entry, ax::kRole).get<std::string>(), "AXMenuItem");
    EXPECT_EQ(*value(entry, ax::kEnabled).get<AXBoolean>(), AXBoolean::False);
    EXPECT_TRUE(children(entry).empty());
    EXPECT_EQ(ax->performAction(entry, ax::kPressAction), AXError::ActionUnsupported);
    EXPECT_TRUE(bus->pressed.empty());
}

}  // namespace
}  // namespace tarnlow::lnx
