/*
 * Tests the simulated accessibility interface and workspace themselves, by launching applications
 * from text fixtures and reading them back through the same requests a client would make. A launch
 * gives a process id, and a path of titles or an id then leads to an element. That element stays
 * tied to its node and process, so tests take references before a change and use them after it to
 * see which error comes back. Windows, presses, request counts and the front application are state
 * kept by the simulator, which the tests read directly or through SimWorkspace.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"

namespace tarnlow::sim {
namespace {

// Indentation gives the nesting, and comment and blank lines are skipped. Words after a title set
// attributes, and an entry may also be given by kind alone, such as textfield. The later checks
// depend on these exact titles and values.
const char* kTextEdit = R"(
# a comment
menubar
  "File"
    menu
      "New" cmd=N mods=0 glyph=111
      "Open Recent"
        menu
          "a.txt"

      "-"
      "Print" disabled checked size=0x0 id=print
      "Print Now" mark=* primary="Print" enabled=none
      textfield
      "Say \"hi\"" role=AXCustom missing=AXSize fail=AXEnabled:cannot
)";

// Reads the children through ordinary requests and shows one whose title cannot be read as its
// role in angle brackets, so untitled entries remain visible in the list. The element must answer
// AXChildren with a list, and these requests are counted like any others.
std::vector<std::string> childTitles(SimAccessibility& ax, const ElementRef& e) {
    std::vector<std::string> out;
    AXResult r = ax.copyAttributeValue(e, "AXChildren");
    for (auto& v : *r.value.get<AXList>()) {
        AXResult t = ax.copyAttributeValue(*v.get<ElementRef>(), "AXTitle");
        AXResult role = ax.copyAttributeValue(*v.get<ElementRef>(), "AXRole");
        out.push_back(t.ok() ? *t.value.get<std::string>() : "<" + *role.value.get<std::string>() + ">");
    }
    return out;
}

TEST(SimAccessibility, FixtureBuildsTheTreeItDescribes) {
    SimAccessibility ax;
    SimWorkspace ws(ax);
    long pid = ax.launch("TextEdit", kTextEdit);
    ASSERT_EQ(ws.activeApplication()->name, "TextEdit");
    EXPECT_EQ(ws.activeApplication()->processIdentifier, pid);

    // Follows the route a client takes: system-wide element, focused application, its menu bar,
    // then the children. Each result is asserted before the next step takes the element out of it.
    ElementRef system = ax.createSystemWide();
    AXResult app = ax.copyAttributeValue(system, "AXFocusedApplication");
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(*app.value.get<ElementRef>(), ax.applicationElement(pid));
    AXResult bar = ax.copyAttributeValue(*app.value.get<ElementRef>(), "AXMenuBar");
    ASSERT_TRUE(bar.ok());
    EXPECT_EQ(*ax.copyAttributeValue(*bar.value.get<ElementRef>(), "AXRole").value.get<std::string>(), "AXMenuBar");
    EXPECT_EQ(childTitles(ax, *bar.value.get<ElementRef>()), (std::vector<std::string>{"File"}));
    EXPECT_EQ(*ax.copyAttributeValue(ax.element(pid, "File"), "AXRole").value.get<std::string>(), "AXMenuBarItem");
    // The only child of File is an untitled menu. Paths pass over that level, so "File/New"
    // reaches the item inside it.
    EXPECT_EQ(childTitles(ax, ax.element(pid, "File")), (std::vector<std::string>{"<AXMenu>"}));

    AXResult menu = ax.copyAttributeValue(ax.element(pid, "File"), "AXChildren");
    ElementRef fileMenu = *menu.value.get<AXList>()->at(0).get<ElementRef>();
    EXPECT_EQ(childTitles(ax, fileMenu),
              (std::vector<std::string>{"New", "Open Recent", "-", "Print", "Print Now", "<AXTextField>", "Say \"hi\""}));

    ElementRef item = ax.element(pid, "File/New");
    EXPECT_EQ(*ax.copyAttributeValue(item, "AXMenuItemCmdChar").value.get<std::string>(), "N");
    EXPECT_EQ(*ax.copyAttributeValue(item, "AXMenuItemCmdModifiers").value.get<std::int64_t>(), 0);
    EXPECT_EQ(*ax.copyAttributeValue(item, "AXMenuItemCmdGlyph").value.get<std::int64_t>(), 111);
    EXPECT_EQ(*ax.copyAttributeValue(item, "AXEnabled").value.get<AXBoolean>(), AXBoolean::True);
    // An attribute without a value answers NoValue. That differs from one removed with "missing",
    // which answers AttributeUnsupported further down.
    EXPECT_EQ(ax.copyAttributeValue(item, "AXMenuItemMarkChar").error, AXError::NoValue);
    // The fixture gives New no size, so this is the default of 100 by 20.
    EXPECT_EQ(*ax.copyAttributeValue(item, "AXSize").value.get<Size>(), (Size{100, 20}));

    // A path starting with # looks an element up by its id, and must lead to the same element as
    // the path of titles.
    ElementRef print = ax.element(pid, "#print");
    EXPECT_EQ(print, ax.element(pid, "File/Print"));
    EXPECT_EQ(*ax.copyAttributeValue(print, "AXEnabled").value.get<AXBoolean>(), AXBoolean::False);
    // "checked" is shorthand for a check mark as the mark character, whereas "mark=*" below sets
    // the character itself.
    EXPECT_EQ(*ax.copyAttributeValue(print, "AXMenuItemMarkChar").value.get<std::string>(), "\u2713");
    EXPECT_EQ(*ax.copyAttributeValue(print, "AXSize").value.get<Size>(), (Size{0, 0}));

    ElementRef now = ax.element(pid, "File/Print Now");
    // The fixture names the primary item by title, and the simulator answers with the element of
    // that title.
    EXPECT_EQ(*ax.copyAttributeValue(now, "AXMenuItemPrimaryUIElement").value.get<ElementRef>(), print);
    EXPECT_EQ(*ax.copyAttributeValue(now, "AXMenuItemMarkChar").value.get<std::string>(), "*");
    EXPECT_EQ(ax.copyAttributeValue(now, "AXEnabled").error, AXError::NoValue);

    // The quotes are escaped in the fixture only; the title and the path hold them plainly.
    ElementRef odd = ax.element(pid, "File/Say \"hi\"");
    EXPECT_EQ(*ax.copyAttributeValue(odd, "AXRole").value.get<std::string>(), "AXCustom");
    EXPECT_EQ(ax.copyAttributeValue(odd, "AXSize").error, AXError::AttributeUnsupported);
    EXPECT_EQ(ax.copyAttributeValue(odd, "AXEnabled").error, AXError::CannotComplete);
    std::vector<std::string> names;
    ASSERT_EQ(ax.copyAttributeNames(odd, names), AXError::Success);
    // An unsupported attribute is absent from the names, but one whose read fails is still listed.
    // A client therefore learns of the failure only by asking for the value.
    EXPECT_EQ(std::count(names.begin(), names.end(), "AXSize"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "AXEnabled"), 1);
}

TEST(SimAccessibility, EachWindowHasItsOwnMenuBar) {
    SimAccessibility ax;
    SimWorkspace ws(ax);
    long pid = ax.launch("Notes", "menubar\n  \"File\"\n    menu\n      \"New\"\n");
    const std::uint64_t first = ax.activeWindow(pid);
    // Opening a window returns its id, and 0 stands for failure, as the unknown process below
    // shows.
    const std::uint64_t second = ax.openWindow(pid, "menubar\n  \"File\"\n    menu\n      \"New\"\n  \"Extra\"\n");
    long other = ax.launch("Other", "");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(first, second);
    EXPECT_EQ(ax.windows(pid), (std::vector<std::uint64_t>{first, second}));
    EXPECT_NE(ax.activeWindow(other), 0u) << "a window without a menu bar";
    EXPECT_EQ(ax.openWindow(4242, ""), 0u) << "no such process";

    // Asks the application for its menu bar anew at each call, because the answer follows the
    // active window.
    auto barTitles = [&] {
        AXResult bar = ax.copyAttributeValue(ax.applicationElement(pid), "AXMenuBar");
        return bar.ok() ? childTitles(ax, *bar.value.get<ElementRef>()) : std::vector<std::string>{};
    };
    ax.activateWindow(first);
    EXPECT_EQ(ws.activeApplication()->window, first);
    EXPECT_EQ(ws.activeApplication()->processIdentifier, pid) << "activating a window brings its application to the front";
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"File"}));
    // Paths are looked up in the active window, so this element has to be fetched before the
    // second window is activated. The same path then gives a different element.
    ElementRef newInFirst = ax.element(pid, "File/New");
    ax.activateWindow(second);
    EXPECT_EQ(ws.activeApplication()->window, second);
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"File", "Extra"}));
    ElementRef newInSecond = ax.element(pid, "File/New");
    EXPECT_FALSE(newInFirst == newInSecond);
    EXPECT_EQ(childTitles(ax, ax.applicationElement(pid)).size(), 2u) << "both menu bars";

    // A press tells the window it acted in, whichever is active.
    ASSERT_EQ(ax.performAction(newInFirst, "AXPress"), AXError::Success);
    ASSERT_EQ(ax.performAction(newInSecond, "AXPress"), AXError::Success);
    ASSERT_EQ(ax.presses().size(), 2u);
    // The second window is active during both presses, so the first record shows that the window
    // comes from the pressed element.
    EXPECT_EQ(ax.presses()[0].window, first);
    EXPECT_EQ(ax.presses()[1].window, second);
}

TEST(SimAccessibility, MalformedFixtureNamesItsLine) {
    SimAccessibility ax;
    try {
        // The unknown key stands on the second line of the fixture, and the message must say so.
        ax.launch("Bad", "menubar\n  \"File\" colour=red\n");
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    // An unclosed quote and a number that cannot be read are refused in the same way as an unknown
    // key.
    EXPECT_THROW(ax.launch("Bad", "menubar\n  \"File\n"), std::invalid_argument);
    EXPECT_THROW(ax.launch("Bad", "menubar\n  \"F\" mods=x\n"), std::invalid_argument);
    // A fixture that fails to parse must leave no half-started application behind.
    EXPECT_EQ(ax.frontmost(), std::nullopt) << "nothing launched";
}

TEST(SimAccessibility, FaultsAnswerAsTheRealInterfaceWould) {
    SimAccessibility ax;
    ax.setHangTimeLimit(std::chrono::microseconds(50));
    long pid = ax.launch("App", kTextEdit);
    ElementRef item = ax.element(pid, "File/New");

    // Only this one element becomes invalid: the reference taken earlier fails, while its
    // neighbour Print still answers.
    ax.invalidate(pid, "File/New");
    EXPECT_EQ(ax.copyAttributeValue(item, "AXTitle").error, AXError::InvalidElement);
    EXPECT_TRUE(ax.copyAttributeValue(ax.element(pid, "File/Print"), "AXTitle").ok());

    // With no error named, the attribute fails with the general Failure.
    ax.failAttribute(pid, "File/Print", "AXTitle");
    EXPECT_EQ(ax.copyAttributeValue(ax.element(pid, "File/Print"), "AXTitle").error, AXError::Failure);

    // While the application hangs, values, names and actions all answer CannotComplete. Clearing
    // the flag makes the same elements usable again.
    ax.setHung(pid, true);
    EXPECT_EQ(ax.copyAttributeValue(ax.element(pid, "File"), "AXTitle").error, AXError::CannotComplete);
    std::vector<std::string> names;
    EXPECT_EQ(ax.copyAttributeNames(ax.element(pid, "File"), names), AXError::CannotComplete);
    EXPECT_EQ(ax.performAction(ax.element(pid, "File"), "AXPress"), AXError::CannotComplete);
    ax.setHung(pid, false);
    EXPECT_EQ(ax.performAction(ax.element(pid, "File"), "AXPress"), AXError::Success);
    EXPECT_EQ(ax.performAction(ax.element(pid, "File"), "AXShowMenu"), AXError::ActionUnsupported);
    // Three actions were tried on File, but the one during the hang and the unsupported one leave
    // no record, so one press remains.
    ASSERT_EQ(ax.presses().size(), 1u);
    EXPECT_EQ(ax.presses()[0].title, "File");

    ax.setAccessEnabled(false);
    // The system-wide element can be created even without access; the refusal comes only when
    // something is read from it.
    EXPECT_TRUE(ax.createSystemWide());
    EXPECT_FALSE(ax.apiEnabled());
    EXPECT_FALSE(ax.isProcessTrusted());
    EXPECT_EQ(ax.copyAttributeValue(ax.createSystemWide(), "AXFocusedApplication").error, AXError::APIDisabled);
    ax.setProcessTrusted(true);  // either one grants access
    EXPECT_TRUE(ax.copyAttributeValue(ax.createSystemWide(), "AXFocusedApplication").ok());
}

TEST(SimAccessibility, QuitAndRelaunchGiveNewProcessAndElements) {
    SimAccessibility ax;
    SimWorkspace ws(ax);
    long first = ax.launch("Notes", kTextEdit);
    ElementRef oldNew = ax.element(first, "File/New");
    // The last argument keeps the new application from coming to the front, so Notes stays active
    // until another is activated.
    long other = ax.launch("Other", "menubar\n", false);
    EXPECT_EQ(ws.activeApplication()->name, "Notes");
    ax.activate(other);
    EXPECT_EQ(ws.activeApplication()->name, "Other");
    ax.activate(first);

    // Relaunching gives the name a new process and brings it to the front. Elements of the old
    // process stay invalid even though the new tree has the same titles.
    long second = ax.relaunch("Notes", kTextEdit);
    EXPECT_NE(second, first);
    EXPECT_EQ(ax.pidOf("Notes"), second);
    EXPECT_EQ(ws.activeApplication()->processIdentifier, second);
    EXPECT_EQ(ax.copyAttributeValue(oldNew, "AXTitle").error, AXError::InvalidElement);
    EXPECT_NE(ax.element(second, "File/New"), oldNew);
    EXPECT_EQ(ax.performAction(oldNew, "AXPress"), AXError::InvalidElement);
    // A press on an element of the old process must not reach its successor.
    EXPECT_TRUE(ax.presses().empty());

    ax.quit(second);
    // Other is still running, but quitting the front application promotes nobody in its place.
    EXPECT_EQ(ws.activeApplication(), std::nullopt);
    EXPECT_EQ(ax.copyAttributeValue(ax.createSystemWide(), "AXFocusedApplication").error, AXError::NoValue);

    EXPECT_TRUE(ws.openURL("https://example.org/tarnlow"));
    // Changes only the answer: the address is still recorded, so both calls appear in the list.
    ws.setOpenURLResult(false);
    EXPECT_FALSE(ws.openURL("x"));
    EXPECT_EQ(ws.openedURLs(), (std::vector<std::string>{"https://example.org/tarnlow", "x"}));
}

TEST(SimAccessibility, ChangesBetweenReadsAndReferences) {
    SimAccessibility ax;
    // The ref line puts File itself below its own descendant, which makes the tree a cycle.
    long pid = ax.launch("App", R"(
menubar
  "File" id=file
    menu
      "Loop"
        ref=file
)");
    // Paths use current titles, so after this the item is found under Renamed.
    ax.setTitle(pid, "File/Loop", "Renamed");
    EXPECT_EQ(*ax.copyAttributeValue(ax.element(pid, "File/Renamed"), "AXTitle").value.get<std::string>(), "Renamed");
    // The reference shows the same element again.
    AXResult kids = ax.copyAttributeValue(ax.element(pid, "File/Renamed"), "AXChildren");
    ASSERT_EQ(kids.value.get<AXList>()->size(), 1u);
    EXPECT_EQ(*kids.value.get<AXList>()->at(0).get<ElementRef>(), ax.element(pid, "File"));

    // Held across the replacement, to show that the discarded item turns invalid and does not go
    // on answering from its old node.
    ElementRef renamed = ax.element(pid, "File/Renamed");
    ASSERT_TRUE(ax.replaceChildren(pid, "File", "menu\n  \"Fresh\"\n"));
    EXPECT_EQ(ax.copyAttributeValue(renamed, "AXTitle").error, AXError::InvalidElement);
    EXPECT_TRUE(ax.element(pid, "File/Fresh"));
    // The fragment starts with a menu, as in a full fixture, and is hung below the item named by
    // the path.
    ASSERT_TRUE(ax.addChildren(pid, "File/Fresh", "menu\n  \"Deeper\"\n"));
    EXPECT_TRUE(ax.element(pid, "File/Fresh/Deeper"));
    // A path that leads nowhere makes modify answer false, which is how a test notices a mistyped
    // path.
    EXPECT_FALSE(ax.modify(pid, "File/Nowhere", [](SimNode&) {}));
}

TEST(SimAccessibility, CountsEveryRequestByKindAndThread) {
    SimAccessibility ax;
    long pid = ax.launch("App", kTextEdit);
    ElementRef item = ax.element(pid, "File/New");
    std::vector<std::string> names;
    ax.copyAttributeValue(item, "AXTitle");
    ax.copyAttributeValue(item, "AXTitle");
    ax.copyAttributeValue(item, "AXRole");
    ax.copyAttributeNames(item, names);
    ax.performAction(item, "AXPress");
    // Two threads make 1000 requests each at the same time, so lost updates in the counters would
    // show up in the exact totals below.
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) ax.copyAttributeValue(item, "AXEnabled");
    });
    for (int i = 0; i < 1000; ++i) ax.copyAttributeNames(item, names);
    // The thread must have finished before the counts are read, and before the locals it captured
    // by reference go away.
    other.join();

    // Only this thread's requests: one names request before the loop and 1000 in it make 1001, and
    // none for AXEnabled.
    RequestCounts mine = ax.counts(std::this_thread::get_id());
    EXPECT_EQ(mine.value("AXTitle"), 2);
    EXPECT_EQ(mine.value("AXRole"), 1);
    EXPECT_EQ(mine.value("AXEnabled"), 0);
    EXPECT_EQ(mine.names, 1001);
    EXPECT_EQ(mine.action("AXPress"), 1);
    RequestCounts all = ax.counts();
    EXPECT_EQ(all.value("AXEnabled"), 1000);
    EXPECT_EQ(all.total(), 2 + 1 + 1001 + 1 + 1000);
    // Subtracting works kind by kind. The total is 2005 and this thread made 1005, so the other
    // thread's 1000 remain.
    EXPECT_EQ((all - mine).total(), 1000);
    ax.resetCounts();
    EXPECT_EQ(ax.counts().total(), 0);
}

TEST(SimAccessibility, DelayIsRealAndHookSeesEveryRequest) {
    SimAccessibility ax;
    long pid = ax.launch("Slow", kTextEdit);
    // 2000 microseconds are spent in real time, so the check below sets only a lower bound; a slow
    // machine cannot make it fail.
    ax.setDelay(pid, std::chrono::microseconds(2000));
    std::vector<std::string> seen;
    ax.setRequestHook([&](const SimRequest& r) { seen.push_back(r.name + "@" + r.element); });
    auto start = std::chrono::steady_clock::now();
    ax.copyAttributeValue(ax.element(pid, "File"), "AXTitle");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(2000));
    ax.copyAttributeValue(ax.createSystemWide(), "AXFocusedApplication");  // the system answers at once
    // Exactly two entries: looking elements up by path does not reach the hook. A titled element
    // is shown by its quoted title, the system-wide one by a plain name.
    EXPECT_EQ(seen, (std::vector<std::string>{"AXTitle@\"File\"", "AXFocusedApplication@AXSystemWide"}));
}

// A chain of 200000 nodes, each owning the next, would need nested destructor calls of that depth
// if freed naively, and could exhaust the stack. Freeing happens when the simulator goes out of
// scope, so simply reaching the end of the test is part of the check.
TEST(SimAccessibility, DeepTreeBuildsAndFreesWithoutRecursion) {
    SimAccessibility ax;
    long pid = ax.launch("Deep", "menubar\n  \"Top\"\n");
    ASSERT_TRUE(ax.modify(pid, "Top", [](SimNode& top) {
        SimNode* at = &top;
        for (int i = 0; i < 200000; ++i) {
            auto n = std::make_shared<SimNode>();
            n->title = std::string("L").append(std::to_string(i));
            // The parent takes ownership here, so the plain pointer kept for the next round stays
            // valid after n is gone.
            at->children.push_back(n);
            at = n.get();
        }
    }));
    // These nodes have no menus between them, so a path works with or without that level.
    EXPECT_TRUE(ax.element(pid, "Top/L0/L1/L2"));
}

}  // namespace
}  // namespace tarnlow::sim
