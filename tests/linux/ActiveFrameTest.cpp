/*
 * Checks which of one application's two windows is taken as active when its menu bar is read, and
 * what the workspace reports about that window. The fixture fills a fake accessibility bus with
 * two frames, each holding a menu bar whose one menu is titled after its frame, so the title read
 * at the end tells which frame was chosen. The active X window and its geometry are fixture fields
 * that the layer reaches through callbacks. A test therefore changes the fields and asks the same
 * layer again.
 */
#include <map>

#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "platform/AccessibilityHelpers.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/LinuxWorkspace.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;
constexpr const char* kBus = ":1.9";
constexpr long kPid = 4300;

// Frames placed where the test says.
class PlacedFrames : public FakeAtspiBackend {
public:
    std::map<std::string, Rect> places;  // by path
    // The base answers first, so its errors pass through unchanged. An entry in `places` replaces
    // the rectangle only after a success, and an object without an entry keeps the base's
    // rectangle.
    AXError extents(const ObjectRef& object, Rect& rect) override {
        AXError e = FakeAtspiBackend::extents(object, rect);
        if (auto it = places.find(object.path); e == AXError::Success && it != places.end()) rect = it->second;
        return e;
    }
};

// One application with two windows, each with a menu bar whose one menu names its window.
struct TwoWindows : ::testing::Test {
    std::shared_ptr<PlacedFrames> bus = std::make_shared<PlacedFrames>();
    std::string frames[2];
    ActiveWindowInfo active{0x600020, kPid, "mousepad", "Mousepad"};
    // Keyed by X window id. A window without an entry is reported as having no known frame.
    std::map<std::uint32_t, WindowFrame> windowFrames;
    // Declared after the fields its callbacks read through `this`, so it is destroyed before them.
    std::unique_ptr<AtspiAccessibility> ax;

    void SetUp() override {
        auto& app = bus->apps[kBus];
        app.pid = kPid;
        app.objects[kApplicationRootPath].node.role = atspiRole::kApplication;
        app.objects[kApplicationRootPath].node.name = "mousepad";
        for (int i = 0; i < 2; ++i) {
            frames[i] = bus->add(kBus, kApplicationRootPath, atspiRole::kFrame, "");
            const auto bar = bus->add(kBus, frames[i], atspiRole::kMenuBar, "");
            bus->add(kBus, bar, atspiRole::kMenu, i == 0 ? "Window A" : "Window B");
        }
        ax = std::make_unique<AtspiAccessibility>(bus, [this] { return std::optional(active); });
        ax->setWindowFrameSource([this](std::uint32_t w) -> std::optional<WindowFrame> {
            auto it = windowFrames.find(w);
            return it == windowFrames.end() ? std::nullopt : std::optional(it->second);
        });
    }

    // Goes from the system-wide element to the focused application, its menu bar and the bar's
    // first child. Each step that fails returns a text of its own, so a mismatch shows where the
    // walk stopped.
    std::string menuOfTheBarRead() {
        AXResult app = ax->copyAttributeValue(ax->createSystemWide(), ax::kFocusedApplication);
        if (!app.ok()) return "no application";
        AXResult bar = ax->copyAttributeValue(*app.value.get<ElementRef>(), ax::kMenuBar);
        if (!bar.ok()) return "no menu bar";
        AXResult items = ax->copyAttributeValue(*bar.value.get<ElementRef>(), ax::kChildren);
        if (!items.ok() || items.value.get<AXList>()->empty()) return "empty";
        return describeValue(*ax, items.value.get<AXList>()->front()).value_or("?");
    }
};

TEST_F(TwoWindows, TheActiveWindowsMenuBarIsRead) {
    // `left` is the decorated window's outer rectangle: the client corner (1, 315) less 1 and 20
    // gives (0, 295), and 640+1+1 by 480+20+5 gives 642 by 505. `right` has the same size, so only
    // the position separates them.
    const Rect left{0, 295, 642, 505}, right{319, 147, 642, 505}, whole{0, 0, 1280, 800};
    // The active X window: the client area at (1, 315), 640x480, decorations 1,1,20,5.
    const WindowFrame decorated{1, 315, 640, 480, 1, 1, 20, 5, "Untitled 2 - Mousepad"};
    // Without decorations the outer and client rectangles are both equal to `whole`. Two frames
    // placed there cannot be told apart by geometry.
    const WindowFrame maximised{0, 0, 1280, 800, 0, 0, 0, 0, "Untitled 2 - Mousepad"};
    const std::uint64_t activeState = FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kActive);
    struct Frame {
        const char* name;
        Rect place;
        bool active;
    };
    struct Case {
        const char* what;
        Frame a, b;
        WindowFrame window;
        long windowPid;
        const char* read;
    };
    // In the last case frame B fits the window in place and title, yet the window belongs to kPid
    // + 1. Geometry must not count then, and the ACTIVE frame A is expected.
    const Case cases[] = {
        {"another program holds the keyboard: no frame is ACTIVE",
         {"Untitled 1 - Mousepad", right, false}, {"Untitled 2 - Mousepad", left, false}, decorated, kPid, "Window B"},
        {"the toolkit counts the frame without decorations",
         {"Untitled 1 - Mousepad", right, false}, {"Untitled 2 - Mousepad", {1, 315, 640, 480}, false}, decorated,
         kPid, "Window B"},
        {"ACTIVE lags behind the switch",
         {"Untitled 1 - Mousepad", right, true}, {"Untitled 2 - Mousepad", left, false}, decorated, kPid, "Window B"},
        {"two maximised windows: the title tells",
         {"Untitled 1 - Mousepad", whole, false}, {"Untitled 2 - Mousepad", whole, false}, maximised, kPid, "Window B"},
        {"same place, same title: ACTIVE settles it",
         {"Untitled 2 - Mousepad", whole, false}, {"Untitled 2 - Mousepad", whole, true}, maximised, kPid, "Window B"},
        {"the active window is another program's: ACTIVE first",
         {"Untitled 1 - Mousepad", right, true}, {"Untitled 2 - Mousepad", left, false}, decorated, kPid + 1, "Window A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Frame* given[2] = {&c.a, &c.b};
        for (int i = 0; i < 2; ++i) {
            bus->node(kBus, frames[i]).name = given[i]->name;
            bus->node(kBus, frames[i]).states = given[i]->active ? activeState : FakeAtspiBackend::kOn;
            bus->places[frames[i]] = given[i]->place;
        }
        windowFrames = {{active.window, c.window}};
        active.processIdentifier = c.windowPid;
        // Pins the application to kPid, whichever process owns the active window in this case.
        ax->setFocusOverride(AtspiAccessibility::FocusOverride{kPid, ""});
        EXPECT_EQ(menuOfTheBarRead(), c.read);
    }
}

TEST_F(TwoWindows, TheWorkspaceNamesTheActiveWindow) {
    LinuxWorkspace workspace(*ax);
    // The process in front comes from the display alone, however the application answers.
    bus->apps[kBus].hung = true;
    EXPECT_EQ(workspace.frontmostProcessIdentifier(), kPid);
    EXPECT_EQ(bus->requests, 0u);
    bus->apps[kBus].hung = false;
    auto app = workspace.activeApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, kPid);
    EXPECT_EQ(app->window, 0x600020u);
    // A tool that picked another process than the active window's learns no window.
    active.processIdentifier = kPid + 1;
    // The pinned application and the active window now belong to different processes. The window
    // must come back as 0, not as the id of another program's window.
    ax->setFocusOverride(AtspiAccessibility::FocusOverride{kPid, ""});
    app = workspace.activeApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, kPid);
    EXPECT_EQ(app->window, 0u);
}

}  // namespace
}  // namespace tarnlow::lnx
