/*
 * Runs the accessibility layer over a fake AT-SPI bus and checks what it reports of GTK and Qt
 * menus, how many requests and rounds that takes, and how it deals with failures, changing
 * applications and several threads. The fixtures build an application's object tree on the backend
 * and give the layer callbacks for the active window and the time. Moving `now` by
 * kSnapshotLifetime makes earlier reads expire without waiting. Many tests note the backend's
 * counters, walk from the application to its menu bar and menus, and compare the counters
 * afterwards.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "mirror/AppAccessibility.h"
#include "platform/AccessibilityHelpers.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/sim/SimLog.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;
constexpr const char* kBus = ":1.5";
constexpr const char* kRoot = kApplicationRootPath;

// Notes which threads ask for children, and how often the registry is read.
class ThreadNotingBackend : public FakeAtspiBackend {
public:
    // May be called from several threads at once. The lock covers the set alone and is released
    // before the base is asked; the counter is atomic.
    std::vector<Children> children(const std::vector<ObjectRef>& objects) override {
        {
            std::lock_guard lock(noted_);
            threads_.insert(std::this_thread::get_id());
        }
        ++childrenReads;
        return FakeAtspiBackend::children(objects);
    }
    AXError applications(std::vector<ObjectRef>& roots) override {
        ++registryReads;
        return FakeAtspiBackend::applications(roots);
    }
    // Returns a copy made under the lock, so the caller can look through it while other threads
    // still read.
    std::set<std::thread::id> askedBy() {
        std::lock_guard lock(noted_);
        return threads_;
    }
    std::atomic<int> childrenReads{0};
    std::atomic<int> registryReads{0};

private:
    std::mutex noted_;
    std::set<std::thread::id> threads_;
};

// A GTK 3 application as AT-SPI shows it: titled objects of role menu hold their items.
struct GtkApp : ::testing::Test {
    std::shared_ptr<ThreadNotingBackend> bus = std::make_shared<ThreadNotingBackend>();
    // The layer's clock. It stands still until a test moves it, so what was read stays fresh
    // however long the test really takes.
    std::chrono::steady_clock::time_point now{};
    // Zero stands for no active window.
    long activePid = 4242;
    // Bus paths of objects that tests later change, press or compare.
    std::string file, openRecent, undo, wordWrap, newItem;
    std::unique_ptr<AtspiAccessibility> ax;

    void SetUp() override {
        auto& app = bus->apps[kBus];
        app.pid = 4242;
        auto& root = app.objects[kRoot].node;
        root.role = atspiRole::kApplication;
        root.name = "mousepad";
        const auto frame = bus->add(kBus, kRoot, atspiRole::kFrame, "Untitled 1 - Mousepad",
                                    FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kActive));
        const auto filler = bus->add(kBus, frame, 20, "");
        bus->add(kBus, filler, 61, "");  // the text view: not searched
        const auto bar = bus->add(kBus, filler, atspiRole::kMenuBar, "");
        file = bus->add(kBus, bar, atspiRole::kMenu, "File", FakeAtspiBackend::kOn, "<Alt>f;<Alt>f;");
        // Titles carry trailing blanks that the tests expect to be gone. Of the three parts of a
        // binding, the last is expected to be the shortcut: "n;<Alt>f:n;<Primary>n" gives N with
        // the command modifier, while a string that ends in ";" gives none.
        newItem = bus->add(kBus, file, atspiRole::kMenuItem, "New      ", FakeAtspiBackend::kOn, "n;<Alt>f:n;<Primary>n");
        bus->add(kBus, file, atspiRole::kMenuItem, "New Window      ", FakeAtspiBackend::kOn, "w;<Alt>f:w;<Primary><Shift>n");
        bus->add(kBus, file, atspiRole::kSeparator, "");
        openRecent = bus->add(kBus, file, atspiRole::kMenu, "Open Recent      ", FakeAtspiBackend::kOn, "e;<Alt>f:e;");
        bus->add(kBus, openRecent, atspiRole::kMenuItem, "Clear History      ", FakeAtspiBackend::kOn, "h;<Alt>f:e:h;");
        // No state bits at all, which is expected to read as disabled. Undo below starts the same
        // way, but has a shortcut.
        bus->add(kBus, file, atspiRole::kMenuItem, "Reload      ", 0);
        wordWrap = bus->add(kBus, file, atspiRole::kCheckMenuItem, "Word Wrap      ",
                            FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kChecked), "w;<Alt>d:w;");
        bus->add(kBus, file, atspiRole::kMenuItem, "Fullscreen      ", FakeAtspiBackend::kOn, "f;<Alt>v:f;F11");
        const auto edit = bus->add(kBus, bar, atspiRole::kMenu, "Edit", FakeAtspiBackend::kOn, "<Alt>e;<Alt>e;");
        undo = bus->add(kBus, edit, atspiRole::kMenuItem, "Undo      ", 0, "u;<Alt>e:u;<Primary>z");
        makeLayer();
    }

    // A layer of its own, that knows nothing yet.
    void makeLayer() {
        // The callbacks read `activePid` and `now` at the time of the call, so tests change these
        // without a new layer. A new layer drops what the old one had learned, while the bus and
        // its counters carry on.
        ax = std::make_unique<AtspiAccessibility>(
            bus,
            [this]() -> std::optional<ActiveWindowInfo> {
                if (!activePid) return std::nullopt;
                return ActiveWindowInfo{7, activePid, "mousepad", "Mousepad"};
            },
            [this] { return now; });
    }

    // A failure is recorded and an empty element returned, so the test runs on and later checks
    // may fail as a consequence.
    ElementRef application() {
        AXResult r = ax->copyAttributeValue(ax->createSystemWide(), ax::kFocusedApplication);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r.value.get<ElementRef>() : ElementRef();
    }
    AXList children(const ElementRef& e) {
        AXResult r = ax->copyAttributeValue(e, ax::kChildren);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r.value.get<AXList>() : AXList();
    }
    std::string text(const ElementRef& e) { return describeValue(*ax, e).value_or("?"); }
    // Takes the first child whose text equals the title, blanks already trimmed. It reads the
    // children again on each call, so a test that counts requests calls it before noting the
    // counter.
    ElementRef child(const ElementRef& e, const std::string& title) {
        for (const auto& c : children(e))
            if (text(*c.get<ElementRef>()) == title) return *c.get<ElementRef>();
        ADD_FAILURE() << "no child " << title;
        return {};
    }
    // Asks for the focused application anew each time, so after makeLayer() it goes through the
    // new layer.
    ElementRef menuBar() {
        AXResult r = ax->copyAttributeValue(application(), ax::kMenuBar);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r.value.get<ElementRef>() : ElementRef();
    }
};

TEST_F(GtkApp, TheMirrorOfAGtkMenuBar) {
    LinuxWorkspace workspace(*ax);
    sim::SimLog log;
    auto mirror = AppAccessibility::initWithFocusedApp(*ax, workspace, log);
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->focusedAppName(), "Mousepad") << "the name its windows show";
    mirror->setKeyEquivalents(true);
    mirror->update();
    // The cache readers must have finished before the menu is checked.
    mirror->waitForCacheReaders();
    auto root = mirror->menu();
    ASSERT_EQ(root->numberOfItems(), 2u);
    EXPECT_EQ(root->itemAt(0)->title(), "File");
    EXPECT_EQ(root->itemAt(1)->title(), "Edit");
    auto fileMenu = root->itemAt(0)->submenu();
    ASSERT_TRUE(fileMenu);
    // The test fills a menu this way before it looks at the entries, here for File and further
    // down for Open Recent.
    mirror->menuNeedsUpdate(*fileMenu);

    std::vector<std::string> titles;
    for (const auto& i : fileMenu->items()) titles.push_back(i->isSeparatorItem() ? "----" : i->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"New", "New Window", "----", "Open Recent", "Reload", "Word Wrap",
                                                "Fullscreen"}));
    auto item = [&](const char* t) { return fileMenu->itemWithTitle(t); };
    EXPECT_EQ(item("New")->keyEquivalent(), "n");
    EXPECT_EQ(item("New")->keyEquivalentModifierMask(), modifier::kCommand);
    // <Primary> is expected as the command modifier and <Shift> is added to it. F11 below has no
    // modifier, hence a mask of 0.
    EXPECT_EQ(item("New Window")->keyEquivalentModifierMask(), modifier::kCommand | modifier::kShift);
    EXPECT_EQ(item("Fullscreen")->keyEquivalent(), "\xEF\x9C\x8E");  // U+F70E, F11
    EXPECT_EQ(item("Fullscreen")->keyEquivalentModifierMask(), 0u);
    EXPECT_FALSE(item("Reload")->isEnabled());
    EXPECT_TRUE(item("New")->isEnabled());
    EXPECT_EQ(item("Word Wrap")->state(), 1);
    EXPECT_EQ(item("New")->state(), 0);
    EXPECT_FALSE(item("New")->hasSubmenu());
    ASSERT_TRUE(item("Open Recent")->hasSubmenu());
    mirror->menuNeedsUpdate(*item("Open Recent")->submenu());
    ASSERT_EQ(item("Open Recent")->submenu()->numberOfItems(), 1u);
    EXPECT_EQ(item("Open Recent")->submenu()->itemAt(0)->title(), "Clear History");

    // The press reaches the real item.
    EXPECT_TRUE(item("New")->performAction());
    ASSERT_EQ(bus->pressed.size(), 1u);
    EXPECT_EQ(bus->pressed[0].path, newItem);
}

// One GTK object of role menu is shown as two elements: an AXMenuItem with the title and, as its
// single child, an AXMenu without one. Both stand for the same object, yet they must not compare
// equal, or the item would be its own child.
TEST_F(GtkApp, ATitledGtkMenuIsAnItemHoldingAnUntitledMenu) {
    const ElementRef fileItem = child(menuBar(), "File");
    AXResult role = ax->copyAttributeValue(fileItem, ax::kRole);
    EXPECT_EQ(*role.value.get<std::string>(), "AXMenuItem");
    const AXList held = children(fileItem);
    ASSERT_EQ(held.size(), 1u);
    const ElementRef menu = *held[0].get<ElementRef>();
    EXPECT_FALSE(menu == fileItem);
    const auto before = bus->requests;
    EXPECT_EQ(*ax->copyAttributeValue(menu, ax::kRole).value.get<std::string>(), "AXMenu");
    EXPECT_TRUE(readAttribute(*ax, menu, ax::kTitle).isNothing());
    EXPECT_EQ(bus->requests, before) << "the virtual menu's facts need no request";
    const AXList items = children(menu);
    // Seven entries, the separator included.
    EXPECT_EQ(items.size(), 7u);
    // Elements compare by object and facet, whatever way they were reached.
    EXPECT_TRUE(AtspiElement::make(ObjectRef{kBus, file}) == fileItem);
    // Elements that compare equal must also hash equal, or a hash table would miss them.
    EXPECT_EQ(ElementRefHash()(AtspiElement::make(ObjectRef{kBus, file})), ElementRefHash()(fileItem));
}

// Reading a menu's children brings the facts of its entries along. They serve the reads that
// follow in the same thread until kSnapshotLifetime has passed.
TEST_F(GtkApp, TheBurstServesTheConversionAndNothingLater) {
    const ElementRef edit = child(menuBar(), "Edit");
    const AXList items = children(*children(edit)[0].get<ElementRef>());
    const ElementRef undoItem = *items[0].get<ElementRef>();
    const auto afterBurst = bus->requests;
    std::vector<std::string> names;
    EXPECT_EQ(ax->copyAttributeNames(undoItem, names), AXError::Success);
    EXPECT_EQ(*readAttribute(*ax, undoItem, ax::kEnabled).get<AXBoolean>(), AXBoolean::False);
    // The binding holds a small "z"; the command character is given in upper case.
    EXPECT_EQ(*readAttribute(*ax, undoItem, ax::kMenuItemCmdChar).get<std::string>(), "Z");
    EXPECT_EQ(text(undoItem), "Undo");
    EXPECT_EQ(bus->requests, afterBurst) << "served from the burst";

    // The application changes; the next opening sees it.
    bus->node(kBus, undo).states = FakeAtspiBackend::kOn;
    // Moving the clock by exactly the lifetime is enough for the earlier facts to expire.
    now += AtspiAccessibility::kSnapshotLifetime;
    EXPECT_EQ(*readAttribute(*ax, undoItem, ax::kEnabled).get<AXBoolean>(), AXBoolean::True);
    EXPECT_GT(bus->requests, afterBurst);

    // Another thread never reads what this one's burst brought.
    const AXList again = children(*children(edit)[0].get<ElementRef>());
    // Changed after this thread's read and without moving the clock, so what this thread holds
    // still says enabled. The False seen by the other thread can only come from a request of its
    // own.
    bus->node(kBus, undo).states = 0;
    AXValue seen;
    std::thread([&] { seen = readAttribute(*ax, *again[0].get<ElementRef>(), ax::kEnabled); }).join();
    EXPECT_EQ(*seen.get<AXBoolean>(), AXBoolean::False);
}

TEST_F(GtkApp, RefreshingAnItemRereadsItsSiblingsInOneGo) {
    // Asked of the menu at once where the application answers so, else one request per item.
    for (const bool collection : {true, false}) {
        SCOPED_TRACE(collection ? "asked at once" : "one by one");
        bus->collection = collection;
        const ElementRef fileMenu = *children(child(menuBar(), "File"))[0].get<ElementRef>();
        const AXList items = children(fileMenu);
        // Without this the loop below would be served from the first read and count no requests.
        now += AtspiAccessibility::kSnapshotLifetime;
        bus->node(kBus, wordWrap).states = FakeAtspiBackend::kOn;  // unchecked meanwhile
        bus->node(kBus, undo).states = 0;
        const auto before = bus->requests;
        for (const auto& i : items) ax->copyAttributeValue(*i.get<ElementRef>(), ax::kEnabled);
        // For the seven entries that makes 2 requests in all when the menu is asked as a whole,
        // and 7 when each entry is asked for itself.
        EXPECT_EQ(bus->requests - before, collection ? 2u : items.size()) << "the states of the whole menu in one burst";
        // Entry 5 is Word Wrap, 4 is Reload and 0 is New, counting the separator at 2. An
        // unchecked toggle keeps the attribute with an empty string, which still tells it from a
        // plain entry.
        const AXResult mark = ax->copyAttributeValue(*items[5].get<ElementRef>(), ax::kMenuItemMarkChar);
        ASSERT_TRUE(mark.ok()) << static_cast<int>(mark.error);
        EXPECT_EQ(*mark.value.get<std::string>(), "") << "unchecked now: a toggle's empty mark";
        EXPECT_EQ(*readAttribute(*ax, *items[4].get<ElementRef>(), ax::kEnabled).get<AXBoolean>(), AXBoolean::False);
        EXPECT_EQ(*readAttribute(*ax, *items[0].get<ElementRef>(), ax::kEnabled).get<AXBoolean>(), AXBoolean::True);
        // Checked again for the next round.
        bus->node(kBus, wordWrap).states = FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kChecked);
        // Expires this round's facts, so the second way of asking starts from the checked state
        // again.
        now += AtspiAccessibility::kSnapshotLifetime;
    }
}

// What a menu's children are, read by questions put to the menu as a whole (role kinds and the
// states menus show) and, without them, child by child: the same facts either way.
TEST_F(GtkApp, AMenuAnswersForItsChildrenAtOnceOrEachChildForItself) {
    // An entry of a role the questions do not tell apart: read on its own.
    bus->add(kBus, file, atspiRole::kEntry, "Search");
    struct Case {
        bool collection;
        // Worked out, that is 1 + 6 + 32 = 39 requests with questions to the menu, and 1 + 32 = 33
        // without. The one entry of an undistinguished role makes the first way the dearer one
        // here.
        std::uint64_t requests;  // for the File menu's children
    } cases[] = {
        // Children and 6 questions, then (the text entry being of a role they do not tell) 4
        // requests for each of the 8 children: two rounds.
        {true, 1 + 6 + 8 * 4},
        // Children, then 4 requests for each of the 8 children.
        {false, 1 + 8 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collection ? "asked at once" : "one by one");
        bus->collection = c.collection;
        // Keeps the second case from being served by what the first one read.
        now += AtspiAccessibility::kSnapshotLifetime;
        const ElementRef fileMenu = *children(child(menuBar(), "File"))[0].get<ElementRef>();
        // Noted after the walk to the File menu, so that only the read of its children is counted.
        const auto before = bus->requests;
        const AXList items = children(fileMenu);
        EXPECT_EQ(bus->requests - before, c.requests);
        const auto afterBurst = bus->requests;
        std::vector<std::string> seen;
        for (const auto& i : items) {
            const ElementRef e = *i.get<ElementRef>();
            // Builds one line per entry from role, title, state, mark, key and glyph, adding a
            // part only where the attribute has a value. Both ways of asking must then give the
            // same list.
            std::string line = *ax->copyAttributeValue(e, ax::kRole).value.get<std::string>() + " " + text(e);
            const AXValue enabled = readAttribute(*ax, e, ax::kEnabled);
            if (enabled.get<AXBoolean>()) line += *enabled.get<AXBoolean>() == AXBoolean::True ? " on" : " off";
            if (!readAttribute(*ax, e, ax::kMenuItemMarkChar).isNothing()) line += " checked";
            const AXValue key = readAttribute(*ax, e, ax::kMenuItemCmdChar);
            if (key.get<std::string>()) line += " " + *key.get<std::string>();
            const AXValue glyph = readAttribute(*ax, e, ax::kMenuItemCmdGlyph);
            if (glyph.get<std::int64_t>()) line += " g" + std::to_string(*glyph.get<std::int64_t>());
            seen.push_back(line);
        }
        EXPECT_EQ(bus->requests, afterBurst) << "the conversion is served from the burst";
        // The separator has an empty title, hence the two blanks in its line. The text field is
        // described by its role and not by its name "Search", and F11 has no character but a glyph
        // number.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "AXMenuItem New on N", "AXMenuItem New Window on N", "AXMenuItem  on",
                            "AXMenuItem Open Recent on", "AXMenuItem Reload off", "AXMenuItem Word Wrap on checked",
                            "AXMenuItem Fullscreen on g121", "AXTextField AXTextField on"}));
        // The submenu entry holds its menu as before.
        const AXList held = children(*items[3].get<ElementRef>());
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(children(*held[0].get<ElementRef>()).size(), 1u);
    }
}

TEST_F(GtkApp, AttributeNamesListWhatTheElementGives) {
    const ElementRef fileMenu = *children(child(menuBar(), "File"))[0].get<ElementRef>();
    // Looks the entry up by title and collects its attribute names. The error code is dropped, so
    // a failed call would show as a missing name.
    auto namesOf = [&](const char* title) {
        std::vector<std::string> names;
        ax->copyAttributeNames(child(fileMenu, title), names);
        return names;
    };
    auto has = [](const std::vector<std::string>& names, const char* n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_TRUE(has(namesOf("New"), ax::kMenuItemCmdChar));
    EXPECT_FALSE(has(namesOf("New"), ax::kMenuItemMarkChar));
    EXPECT_FALSE(has(namesOf("New"), ax::kMenuItemPrimaryUIElement));
    EXPECT_TRUE(has(namesOf("Word Wrap"), ax::kMenuItemMarkChar));
    // Word Wrap's binding ends in an empty part. Without a shortcut the modifiers must not be
    // listed either.
    EXPECT_FALSE(has(namesOf("Word Wrap"), ax::kMenuItemCmdModifiers));
    EXPECT_TRUE(has(namesOf("Fullscreen"), ax::kMenuItemCmdGlyph));
    AXResult size = ax->copyAttributeValue(child(fileMenu, "New"), ax::kSize);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value.get<Size>()->width, 30);
}

TEST_F(GtkApp, AHungOrVanishedApplicationFailsItsRequests) {
    const ElementRef fileItem = child(menuBar(), "File");
    // Expires what the walk read, so the next request has to reach the application that no longer
    // answers.
    now += AtspiAccessibility::kSnapshotLifetime;
    bus->apps[kBus].hung = true;
    EXPECT_EQ(ax->copyAttributeValue(fileItem, ax::kRole).error, AXError::CannotComplete);
    EXPECT_EQ(ax->performAction(fileItem, ax::kPressAction), AXError::CannotComplete);
    // Once the application has left the bus, its elements are reported as invalid. The system-wide
    // element still exists, so asking it for the focused application gives no value instead.
    bus->apps.erase(kBus);
    EXPECT_EQ(ax->copyAttributeValue(fileItem, ax::kChildren).error, AXError::InvalidElement);
    EXPECT_EQ(ax->copyAttributeValue(ax->createSystemWide(), ax::kFocusedApplication).error, AXError::NoValue);
}

TEST_F(GtkApp, AMenuBarSearchLeftUnansweredIsNoAnswerNotNoMenuBar) {
    auto& objects = bus->apps[kBus].objects;
    const std::string frame = objects[kRoot].children[0];
    objects[objects[frame].children[0]].silent = true;  // the part that holds the menu bar
    // The different error lets a caller tell a search that was not completed from an application
    // that has no menu bar.
    EXPECT_EQ(ax->copyAttributeValue(application(), ax::kMenuBar).error, AXError::CannotComplete);
}

TEST_F(GtkApp, OfTwoMenuBarsTheOneOnScreen) {
    // LibreOffice keeps a menu bar that takes no room above the one it shows.
    const auto frame = bus->apps[kBus].objects[kRoot].children[0];
    // A copy taken before the second bar is added, so each round can start from the window as it
    // was built.
    const auto shown = bus->apps[kBus].objects[frame].children;
    const auto flat = bus->add(kBus, frame, atspiRole::kMenuBar, "");
    bus->add(kBus, flat, atspiRole::kMenu, "Hidden", FakeAtspiBackend::kOn);
    // Zero height is what marks this bar as not shown; its width is the full 1280.
    bus->extentsOf[flat] = Rect{0, 19, 1280, 0};
    // Searched down the window, or found in the bridge's account of every object.
    for (const bool cache : {false, true}) {
        SCOPED_TRACE(cache);
        bus->cache = cache;
        bus->apps[kBus].objects[frame].children = shown;
        // add() has already hung the bar below the frame. Restoring the copy first makes sure it
        // is there once, after the part that holds the visible bar.
        bus->apps[kBus].objects[frame].children.push_back(flat);
        // A menu bar found earlier must not answer for the tree as it is now, so each arrangement
        // gets a new layer.
        makeLayer();
        std::vector<std::string> titles;
        for (const auto& c : children(menuBar())) titles.push_back(text(*c.get<ElementRef>()));
        EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit"}));
        // The account does not hold the one shown yet (LibreOffice as it starts).
        bus->notCached = {shown.back()};
        makeLayer();
        titles.clear();
        for (const auto& c : children(menuBar())) titles.push_back(text(*c.get<ElementRef>()));
        EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit"}));
        bus->notCached.clear();
        // Alone, it is the menu bar there is.
        bus->apps[kBus].objects[frame].children = {flat};
        makeLayer();
        titles.clear();
        for (const auto& c : children(menuBar())) titles.push_back(text(*c.get<ElementRef>()));
        EXPECT_EQ(titles, (std::vector<std::string>{"Hidden"}));
    }
}

TEST_F(GtkApp, TheFocusedApplicationFollowsTheActiveWindowOrTheOverride) {
    bus->apps[":1.9"].pid = 99;
    auto& other = bus->apps[":1.9"].objects[kRoot].node;
    other.role = atspiRole::kApplication;
    other.name = "Other";
    EXPECT_EQ(ax->focusedApplication()->name, "Mousepad");
    // A process id in the override picks the application. With 0 the name decides, and "other"
    // finding "Other" shows that case is ignored.
    ax->setFocusOverride(AtspiAccessibility::FocusOverride{99, ""});
    EXPECT_EQ(ax->focusedApplication()->name, "Other");
    ax->setFocusOverride(AtspiAccessibility::FocusOverride{0, "other"});
    EXPECT_EQ(ax->focusedApplication()->processIdentifier, 99);
    ax->setFocusOverride(std::nullopt);
    // A window whose process has no application on the bus is matched by its class.
    activePid = 5;
    EXPECT_EQ(ax->focusedApplication()->name, "Mousepad");
    activePid = 0;
    EXPECT_FALSE(ax->focusedApplication());
    // Never this process itself: it could not answer while it waits.
    bus->apps[":1.9"].pid = static_cast<long>(::getpid());
    // A new layer whose active window belongs to this very process, which is also the process of
    // an application on the bus. The match must be refused all the same.
    AtspiAccessibility fresh(bus, [] { return std::optional<ActiveWindowInfo>(ActiveWindowInfo{3, ::getpid(), "", ""}); });
    EXPECT_FALSE(fresh.focusedApplication());
}

TEST_F(GtkApp, AnApplicationPickedByProcessOrNameIsLookedForOnce) {
    bus->apps[":1.9"].pid = 99;
    bus->apps[":1.9"].objects[kRoot].node = NodeInfo{atspiRole::kApplication, "Other", 0, 0, {}, true};
    using Focus = AtspiAccessibility::FocusOverride;
    // The same application picked by process, by exact name and by name in another case.
    for (const Focus& focus : {Focus{4242, ""}, Focus{0, "mousepad"}, Focus{0, "MOUSEPAD"}}) {
        SCOPED_TRACE(focus.name);
        // Starts without a remembered application, so the first lookup of each pick has to read
        // the registry.
        makeLayer();
        ax->setFocusOverride(focus);
        const int before = bus->registryReads;
        for (int i = 0; i < 5; ++i) {
            const auto app = ax->focusedApplication();
            ASSERT_TRUE(app);
            EXPECT_EQ(app->processIdentifier, 4242);
        }
        EXPECT_EQ(bus->registryReads - before, 1) << "while it is there, the registry is not asked again";
        // Another pick is looked for afresh.
        ax->setFocusOverride(Focus{0, "Other"});
        EXPECT_EQ(ax->focusedApplication()->processIdentifier, 99);
        // Two reads in all: one served the five lookups of the first pick, and one the new pick.
        EXPECT_EQ(bus->registryReads - before, 2);
    }
    // Gone, it is looked for again, and not found.
    ax->setFocusOverride(Focus{0, "mousepad"});
    // This lookup makes the layer remember the application. It is then removed without any notice,
    // and the next call has to find out by itself that it is gone.
    ASSERT_TRUE(ax->focusedApplication());
    bus->apps.erase(kBus);
    EXPECT_FALSE(ax->focusedApplication());
}

TEST_F(GtkApp, OnlyThePressActionOfARealObject) {
    const ElementRef fileItem = child(menuBar(), "File");
    EXPECT_EQ(ax->performAction(fileItem, "AXCancel"), AXError::ActionUnsupported);
    // The menu held by File has no bus object of its own to press, so the action is refused. The
    // same action on File itself succeeds.
    EXPECT_EQ(ax->performAction(*children(fileItem)[0].get<ElementRef>(), ax::kPressAction),
              AXError::ActionUnsupported);
    EXPECT_EQ(ax->performAction(fileItem, ax::kPressAction), AXError::Success);
    EXPECT_EQ(ax->copyAttributeValue(ElementRef(), ax::kRole).error, AXError::IllegalArgument);
}

}  // namespace
}  // namespace tarnlow::lnx

namespace tarnlow::lnx {
namespace {

// The main thread and the cache reader read at once: each sees whole, correct menus.
TEST_F(GtkApp, TwoThreadsReadingAtOnce) {
    // Read once by the main thread and then shared, so both threads work from the same element.
    const ElementRef bar = menuBar();
    // Reads the menu bar and the menu below each item 50 times. The list is cleared at the start
    // of a round, so the last round is what gets compared, and a read that fails there shows as
    // missing titles.
    auto readAll = [&](std::vector<std::string>& out) {
        for (int round = 0; round < 50; ++round) {
            out.clear();
            AXResult top = ax->copyAttributeValue(bar, ax::kChildren);
            if (!top.ok()) continue;
            for (const auto& item : *top.value.get<AXList>()) {
                const ElementRef e = *item.get<ElementRef>();
                out.push_back(describeValue(*ax, e).value_or("?"));
                AXResult held = ax->copyAttributeValue(e, ax::kChildren);
                if (!held.ok() || held.value.get<AXList>()->empty()) continue;
                AXResult items = ax->copyAttributeValue(*(*held.value.get<AXList>())[0].get<ElementRef>(), ax::kChildren);
                if (!items.ok()) continue;
                for (const auto& i : *items.value.get<AXList>()) {
                    const ElementRef c = *i.get<ElementRef>();
                    out.push_back(describeValue(*ax, c).value_or("?"));
                    // The value is not used. The request keeps both threads busy with entry facts
                    // as well as with children.
                    ax->copyAttributeValue(c, ax::kEnabled);
                }
            }
        }
    };
    std::vector<std::string> a, b;
    // The layer's clock callback reads the plain field `now` from both threads, so it must not be
    // moved until the other thread has been joined.
    std::thread other([&] { readAll(b); });
    readAll(a);
    other.join();
    // The separator adds an empty string. Submenus are not entered, so Clear History does not
    // appear below Open Recent.
    const std::vector<std::string> expected{"File", "New", "New Window", "", "Open Recent", "Reload",
                                            "Word Wrap", "Fullscreen", "Edit", "Undo"};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

}  // namespace
}  // namespace tarnlow::lnx

namespace tarnlow::lnx {
namespace {

// With the bridge's cache (GTK's): the first menu of the menu bar read brings every menu below it.
struct GtkAppWithCache : GtkApp {
    void SetUp() override {
        GtkApp::SetUp();
        // The base has already made its layer by now. The flag belongs to the shared backend, so
        // that layer works with the cache too.
        bus->cache = true;
    }
    // Takes two steps: the titled item, then the menu it holds. Both are read from the bus when
    // nothing fresh is known, so counters are noted after this call.
    ElementRef menuOf(const ElementRef& parent, const std::string& title) {
        return *children(child(parent, title))[0].get<ElementRef>();
    }
    // The titles of one read of a menu (" off" for a disabled entry), and its entries.
    std::vector<std::string> titles(const ElementRef& menu, AXList* entries = nullptr) {
        // Asks for the children first and then for text and state of each entry, as a menu being
        // shown would. A test can therefore count the whole opening.
        std::vector<std::string> out;
        const AXList read = children(menu);
        for (const auto& c : read) {
            const ElementRef e = *c.get<ElementRef>();
            const AXValue enabled = readAttribute(*ax, e, ax::kEnabled);
            const bool off = enabled.get<AXBoolean>() && *enabled.get<AXBoolean>() == AXBoolean::False;
            out.push_back(text(e) + (off ? " off" : ""));
        }
        if (entries) *entries = read;
        return out;
    }
};

TEST_F(GtkAppWithCache, AMenuOfTheMenuBarBringsEveryMenuInTwoRounds) {
    const ElementRef bar = menuBar();
    const ElementRef file = menuOf(bar, "File");
    const ElementRef edit = menuOf(bar, "Edit");
    const auto roundsBefore = bus->rounds;
    const auto requestsBefore = bus->requests;
    AXList entries;
    EXPECT_EQ(titles(file, &entries), (std::vector<std::string>{"New", "New Window", "", "Open Recent", "Reload off",
                                                                 "Word Wrap", "Fullscreen"}));
    // The cache, then the order of the menu bar, File, Open Recent and Edit and the key
    // bindings of their 7 items.
    EXPECT_EQ(bus->rounds - roundsBefore, 2u);
    // Twelve requests in all. The seven bindings are those of New, New Window, Clear History,
    // Reload, Word Wrap, Fullscreen and Undo; the separator and the three titled menus are not
    // among them.
    EXPECT_EQ(bus->requests - requestsBefore, 1u + 4u + 7u);
    const auto afterTree = bus->requests;
    // Entry 3 is Open Recent, and its single child is the menu it holds.
    const ElementRef openRecent = *children(*entries[3].get<ElementRef>())[0].get<ElementRef>();
    EXPECT_EQ(titles(openRecent), (std::vector<std::string>{"Clear History"}));
    EXPECT_EQ(titles(edit), (std::vector<std::string>{"Undo off"}));
    EXPECT_EQ(bus->requests, afterTree) << "the read of the menus is served from the tree";
}

TEST_F(GtkAppWithCache, TheMenuBarIsFoundInTheBridgesAccountInOneRound) {
    // Asked for beforehand, so that most of finding the application is not counted as part of
    // finding its menu bar.
    const ElementRef app = application();
    const auto rounds = bus->rounds;
    const auto requests = bus->requests;
    const int walked = bus->childrenReads;
    const ElementRef bar = menuBar();
    // The three requests are sent together, so the caller waits for one round trip only.
    EXPECT_EQ(bus->rounds - rounds, 1u);
    EXPECT_EQ(bus->requests - requests, 3u) << "the account, the application's windows, the bar's place";
    EXPECT_EQ(bus->childrenReads, walked) << "nothing is searched level by level";
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"File", "Edit"}));
}

TEST_F(GtkAppWithCache, ALaterOpeningReadsAfreshInAtMostTwoRounds) {
    const ElementRef bar = menuBar();
    const ElementRef file = menuOf(bar, "File");
    // Brings the whole tree, Edit included, while Undo is still disabled. Without this read the
    // test could not show that old facts are dropped.
    titles(file);
    // Undo becomes possible; the next opening of Edit, and of a submenu, shows what is now.
    bus->node(kBus, undo).states = FakeAtspiBackend::kOn;
    now += AtspiAccessibility::kSnapshotLifetime;
    for (const char* menu : {"Edit", "File"}) {
        SCOPED_TRACE(menu);
        // The walk down to the menu is left out of the count; the limit of two rounds is for
        // reading the menu itself.
        const ElementRef opened = menuOf(bar, menu);
        const auto before = bus->rounds;
        const auto shown = titles(opened);
        EXPECT_LE(bus->rounds - before, 2u);
        // Edit is opened first, after the change to Undo. The missing " off" shows that its state
        // was read again.
        if (std::string(menu) == "Edit") {
            EXPECT_EQ(shown, (std::vector<std::string>{"Undo"}));
        }
        // Expires this opening's facts, so the next menu cannot be served from them.
        now += AtspiAccessibility::kSnapshotLifetime;
    }
    const ElementRef openRecent = menuOf(file, "Open Recent");
    const auto before = bus->rounds;
    EXPECT_EQ(titles(openRecent), (std::vector<std::string>{"Clear History"}));
    EXPECT_LE(bus->rounds - before, 2u);
}

TEST_F(GtkAppWithCache, WhatOneThreadReadIsNotServedToAnother) {
    const ElementRef bar = menuBar();
    const ElementRef file = menuOf(bar, "File");
    const ElementRef edit = menuOf(bar, "Edit");
    // Brings Edit's entries for this thread as well, so a read here would cost nothing. The growth
    // of the counter below is therefore the other thread's work.
    titles(file);
    const auto before = bus->requests;
    std::thread([&] { EXPECT_EQ(titles(edit), (std::vector<std::string>{"Undo off"})); }).join();
    EXPECT_GT(bus->requests, before) << "the other thread reads for itself";
}

}  // namespace
}  // namespace tarnlow::lnx

namespace tarnlow::lnx {
namespace {

// A Qt application as AT-SPI shows it: each item of the menu bar, and each item with a submenu,
// holds an untitled menu that holds the entries. Its bridge keeps no cache; the tree of the menus
// comes level by level (the fake gives it at once, as a backend does).
struct QtApp : ::testing::Test {
    std::shared_ptr<FakeAtspiBackend> bus = std::make_shared<FakeAtspiBackend>();
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<AtspiAccessibility> ax;

    void SetUp() override {
        auto& app = bus->apps[kBus];
        app.pid = 4242;
        auto& root = app.objects[kRoot].node;
        root.role = atspiRole::kApplication;
        root.name = "qt-menu-app";
        const auto frame = bus->add(kBus, kRoot, atspiRole::kFrame, "qt-menu-app",
                                    FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kActive));
        const auto bar = bus->add(kBus, frame, atspiRole::kMenuBar, "");
        // Adds the untitled menu below an item and returns the menu's path. Wrapped around the
        // call that adds the item, it builds both at once.
        auto menuOf = [&](const std::string& item) { return bus->add(kBus, item, atspiRole::kMenu, ""); };
        const auto visible = FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kVisible);
        const auto file = menuOf(bus->add(kBus, bar, atspiRole::kMenuItem, "File", visible, "Alt+F"));
        bus->add(kBus, file, atspiRole::kMenuItem, "New", visible, "Ctrl+N");
        bus->add(kBus, file, atspiRole::kSeparator, "", visible);
        // Qt gives one plain string here instead of GTK's three parts. "Alt+R" is expected to
        // yield no shortcut, whereas "Ctrl+N" yields N.
        const auto recent = menuOf(bus->add(kBus, file, atspiRole::kMenuItem, "Open Recent", visible, "Alt+R"));
        bus->add(kBus, recent, atspiRole::kMenuItem, "Clear History", visible);
        bus->add(kBus, file, atspiRole::kCheckMenuItem, "Word Wrap",
                 visible | FakeAtspiBackend::bit(atspiState::kChecked));
        // Visible but without the bits of kOn, so it is expected to read as disabled.
        bus->add(kBus, file, atspiRole::kMenuItem, "Reload", FakeAtspiBackend::bit(atspiState::kVisible), "F5");
        const auto edit = menuOf(bus->add(kBus, bar, atspiRole::kMenuItem, "Edit", visible, "Alt+E"));
        bus->add(kBus, edit, atspiRole::kMenuItem, "Select All", visible, "Ctrl+A");
        menuOf(bus->add(kBus, edit, atspiRole::kMenuItem, "Recent Projects", visible));  // filled as it opens
        // Questions to a whole menu are switched off. The tests of tree reads need `cache`, and
        // the one that compares with single reads turns it off.
        bus->collection = false;
        bus->cache = true;
        bus->toolkit = "Qt";
        ax = std::make_unique<AtspiAccessibility>(
            bus, [] { return std::optional<ActiveWindowInfo>(ActiveWindowInfo{7, 4242, "qt-menu-app", "qt"}); },
            [this] { return now; });
    }

    // A failed read gives an empty list and records nothing here. It shows up later as missing
    // lines or entries.
    AXList children(const ElementRef& e) {
        AXResult r = ax->copyAttributeValue(e, ax::kChildren);
        return r.ok() ? *r.value.get<AXList>() : AXList();
    }
    // Gives "-" where there is nothing to describe, which keeps an absent attribute apart from an
    // empty text in the lines compared.
    std::string attribute(const ElementRef& e, const std::string& name) {
        return describeValue(*ax, readAttribute(*ax, e, name)).value_or("-");
    }
    ElementRef menuBar() {
        AXResult app = ax->copyAttributeValue(ax->createSystemWide(), ax::kFocusedApplication);
        if (!app.ok()) return {};
        AXResult bar = ax->copyAttributeValue(*app.value.get<ElementRef>(), ax::kMenuBar);
        return bar.ok() ? *bar.value.get<ElementRef>() : ElementRef();
    }
    // What the root menu reads: the menu bar's items, and the menu each item holds.
    AXList rootRead() {
        // Returns the items after their menus were read, so a test can go on from the state in
        // which the root menu is already known.
        const AXList items = children(menuBar());
        for (const auto& item : items) children(*item.get<ElementRef>());
        return items;
    }
    // The entries of `menu` and, below each, those of the menu it holds: one line per entry.
    void readMenu(const ElementRef& menu, const std::string& indent, std::vector<std::string>& lines) {
        // Writes one line per entry as title, [character modifiers], enabled and mark, then enters
        // each menu the entry holds with two more blanks of indent.
        for (const auto& c : children(menu)) {
            const ElementRef e = *c.get<ElementRef>();
            lines.push_back(indent + attribute(e, ax::kTitle) + " [" + attribute(e, ax::kMenuItemCmdChar) + " " +
                            attribute(e, ax::kMenuItemCmdModifiers) + "] " + attribute(e, ax::kEnabled) + " " +
                            attribute(e, ax::kMenuItemMarkChar));
            for (const auto& held : children(e)) readMenu(*held.get<ElementRef>(), indent + "  ", lines);
        }
    }
    // Every menu, one after the other, as a full read opens them.
    std::vector<std::string> fullRead(const AXList& items) {
        // Asks each item again for the menu it holds and reads that menu with its submenus before
        // going to the next item.
        std::vector<std::string> lines;
        for (const auto& item : items) {
            const ElementRef e = *item.get<ElementRef>();
            lines.push_back(attribute(e, ax::kTitle));
            for (const auto& held : children(e)) readMenu(*held.get<ElementRef>(), "  ", lines);
        }
        return lines;
    }
};

TEST_F(QtApp, TheRootMenuReadsTheItemsAndTheirMenusInOneGo) {
    const ElementRef bar = menuBar();
    const AXList items = children(bar);
    EXPECT_EQ(bus->treeReads, 1u);
    // Two levels are enough for the root menu: the items of the bar and the menu below each. The
    // entries of those menus are not fetched yet.
    EXPECT_EQ(bus->treeLevels, 2);
    const auto before = bus->requests;
    std::vector<std::string> held;
    for (const auto& item : items)
        for (const auto& menu : children(*item.get<ElementRef>())) held.push_back(attribute(*menu.get<ElementRef>(), ax::kRole));
    EXPECT_EQ(held, (std::vector<std::string>{ax::kRoleMenu, ax::kRoleMenu}));
    EXPECT_EQ(bus->requests, before) << "the menus the items hold came with the menu bar's read";
}

TEST_F(QtApp, AFullReadTakesTheMenusFromOneTreeReadAndShowsWhatTheyShowOnTheirOwn) {
    const AXList items = rootRead();
    ASSERT_EQ(bus->treeReads, 1u);
    const auto lines = fullRead(items);
    // One read was for the root menu. The second takes all levels and serves both File and Edit
    // with their submenus.
    EXPECT_EQ(bus->treeReads, 2u);
    EXPECT_EQ(bus->treeLevels, AtspiBackend::kAllLevels);
    // Ctrl+N reads as "N 0", the command modifier being implied, while F5 has no character and
    // modifiers 8. The separator's empty title leaves three blanks. The menu of Recent Projects
    // holds nothing on the bus and is shown with one disabled entry, "Empty".
    const std::vector<std::string> expected{
        "File",           "  New [N 0] 1 -",     "   [- -] 1 -",
        "  Open Recent [- -] 1 -",               "    Clear History [- -] 1 -",
        "  Word Wrap [- -] 1 \xE2\x9C\x93",     "  Reload [- 8] 0 -",
        "Edit",           "  Select All [A 0] 1 -",                "  Recent Projects [- -] 1 -",
        "    Empty [- -] 0 -"};
    EXPECT_EQ(lines, expected);

    // The same, every menu read on its own.
    now += std::chrono::seconds(10);
    // The clock was moved far enough to expire the tree, and without the cache the menus are read
    // one by one. Equal lines mean that the shortcut changes the cost and not the content.
    bus->cache = false;
    EXPECT_EQ(fullRead(rootRead()), lines);
}

TEST_F(QtApp, ASingleOpeningReadsItsItemAndItsMenuAndNoTree) {
    const AXList items = rootRead();
    // Expires the facts but leaves the elements valid, which is how a menu is opened some time
    // after the root menu was read.
    now += AtspiAccessibility::kSnapshotLifetime;
    const auto trees = bus->treeReads;
    const auto before = bus->rounds;
    const ElementRef file = *children(*items[0].get<ElementRef>())[0].get<ElementRef>();
    std::vector<std::string> lines;
    for (const auto& c : children(file)) lines.push_back(attribute(*c.get<ElementRef>(), ax::kTitle));
    EXPECT_EQ(lines, (std::vector<std::string>{"New", "", "Open Recent", "Word Wrap", "Reload"}));
    EXPECT_EQ(bus->treeReads, trees);
    // The item's facts, then the menu it holds and that menu's entries in two rounds each.
    EXPECT_EQ(bus->rounds - before, 5u);
}

TEST_F(GtkApp, TheApplicationInFrontIsMetOnAThreadOfItsOwn) {
    ax->prepareFocusedApplication();
    // It looks for the window's menu bar, level by level, and then rests.
    int seen = -1;
    // Nothing announces the end of the search, so this polls every 10 ms, for about 3 seconds at
    // most. It stops once at least three reads were made and the count did not change between two
    // looks.
    for (int i = 0; i < 300 && (bus->childrenReads < 3 || bus->childrenReads != seen); ++i) {
        seen = bus->childrenReads;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto askedBy = bus->askedBy();
    // The reads must all come from one thread, and that thread must not be the one that made the
    // call.
    ASSERT_EQ(askedBy.size(), 1u);
    EXPECT_NE(*askedBy.begin(), std::this_thread::get_id());
    EXPECT_GE(bus->childrenReads, 3) << "the application, its frame, the frame's parts";
    // Met once, the application is known: the reading that follows asks the registry nothing.
    const int registryReads = bus->registryReads;
    ASSERT_TRUE(ax->focusedApplication());
    EXPECT_EQ(ax->focusedApplication()->name, "Mousepad");
    // Both lookups above go without a registry read, because the background thread has already
    // found the application.
    EXPECT_EQ(bus->registryReads, registryReads);
    // Back in front later, the window met before is not searched again.
    const int childrenReads = bus->childrenReads;
    ax->prepareFocusedApplication();
    // A search that should not happen cannot be waited for, so this allows time for one to show in
    // the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(bus->childrenReads, childrenReads);
}

}  // namespace
}  // namespace tarnlow::lnx
