#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/EventManager.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11EventManager.h"
#include "platform/linux/x11/XInput2Taps.h"

namespace tarnlow::lnx {
namespace {

constexpr std::uint32_t kZ = 6;
const EventTypeSpec kHotKeyType{event::kClassKeyboard, event::kHotKeyPressed};
const EventTypeSpec kSwitchType{event::kClassApplication, event::kFrontApplicationSwitched};

// Processes the connection's events until the condition holds or a generous time has passed.
bool pump(X11Connection& connection, const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        connection.processPendingEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(X11EventManager, HotKeyBitsMapToXModifiers) {
    EXPECT_EQ(X11EventManager::xModifiersFor(hotkey::kOption), XCB_MOD_MASK_1);
    EXPECT_EQ(X11EventManager::xModifiersFor(hotkey::kCmd | hotkey::kShift),
              XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(X11EventManager::xModifiersFor(hotkey::kControl), XCB_MOD_MASK_4);
    EXPECT_EQ(X11EventManager::xModifiersFor(0x80), 0);
}

TEST(X11EventManager, PressOfTheGrabbedKeyRunsTheNewestHandlerThatHandlesIt) {
    X11Connection connection;
    ASSERT_TRUE(connection.isOpen());
    X11EventManager manager(connection, [] { return 0L; });
    std::vector<std::string> calls;
    manager.installApplicationEventHandler(kHotKeyType, [&](const Event&) {
        calls.push_back("first");
        return kNoErr;
    });
    manager.installApplicationEventHandler(kHotKeyType, [&](const Event&) {
        calls.push_back("second");
        return kNoErr;
    });
    manager.installApplicationEventHandler(kSwitchType, [&](const Event&) {
        calls.push_back("switch");
        return kNoErr;
    });
    HotKeyRef ref = 0;
    ASSERT_EQ(manager.registerEventHotKey(kZ, hotkey::kOption, {}, &ref), kNoErr);
    EXPECT_NE(ref, 0u);

    run("xdotool key alt+z");
    ASSERT_TRUE(pump(connection, [&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"second"});

    // With Caps Lock on, the same combination still works.
    calls.clear();
    run("xdotool key Caps_Lock key alt+z key Caps_Lock");
    ASSERT_TRUE(pump(connection, [&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"second"});

    // Another combination is no hot key.
    calls.clear();
    run("xdotool key ctrl+z key alt+x");
    pump(connection, [] { return false; }, 0.5);
    EXPECT_TRUE(calls.empty());

    EXPECT_EQ(manager.unregisterEventHotKey(ref), kNoErr);
    EXPECT_NE(manager.unregisterEventHotKey(ref), kNoErr);
    run("xdotool key alt+z");
    pump(connection, [] { return false; }, 0.5);
    EXPECT_TRUE(calls.empty());
}

TEST(X11EventManager, ACombinationAnotherProgramHoldsIsRefused) {
    X11Connection first, second;
    X11EventManager holder(first, [] { return 0L; });
    X11EventManager other(second, [] { return 0L; });
    HotKeyRef held = 0, refused = 7;
    ASSERT_EQ(holder.registerEventHotKey(kZ, hotkey::kOption | hotkey::kShift, {}, &held), kNoErr);
    EXPECT_NE(other.registerEventHotKey(kZ, hotkey::kOption | hotkey::kShift, {}, &refused),
              kNoErr);
    EXPECT_EQ(refused, 0u);
    // Nothing of the refused grab stays behind: once the holder lets go, it can be had.
    ASSERT_EQ(holder.unregisterEventHotKey(held), kNoErr);
    EXPECT_EQ(other.registerEventHotKey(kZ, hotkey::kOption | hotkey::kShift, {}, &refused),
              kNoErr);
    // A key code no key has (the stored empty combination) is refused too.
    HotKeyRef none = 0;
    EXPECT_NE(other.registerEventHotKey(0xFFFFFFFFu, hotkey::kOption, {}, &none), kNoErr);
}

TEST(X11EventManager, FrontApplicationSwitchIsPostedWhenTheOwningProcessChanges) {
    X11Connection connection;
    long front = 100;
    X11EventManager manager(connection, [&] { return front; });
    int switches = 0;
    manager.installApplicationEventHandler(kSwitchType, [&](const Event&) {
        ++switches;
        return kNoErr;
    });
    const xcb_atom_t active = connection.internAtom("_NET_ACTIVE_WINDOW");
    // Listeners run in order: once ours has seen a change, the manager has handled it.
    int changes = 0;
    connection.addListener([&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t&>(e).atom == active)
            ++changes;
    });
    auto setActive = [&](xcb_window_t window) {
        xcb_change_property(connection.connection(), XCB_PROP_MODE_REPLACE, connection.root(),
                            active, XCB_ATOM_WINDOW, 32, 1, &window);
        connection.flush();
    };
    const struct {
        long process;
        int switchesAfter;
    } steps[] = {
        {100, 0},  // another window of the same process
        {200, 1},
        {0, 1},    // no active window: no application to switch to
        {200, 1},
        {300, 2},
        {100, 3},
    };
    xcb_window_t window = 1;
    for (const auto& step : steps) {
        front = step.process;
        const int before = changes;
        setActive(window++);
        ASSERT_TRUE(pump(connection, [&] { return changes > before; }));
        EXPECT_EQ(switches, step.switchesAfter) << "process " << step.process;
    }
}

TEST(XInput2Taps, OtherButtonPressesAreReportedByTheirNumbers) {
    X11Connection connection;
    XInput2Taps taps(connection);
    ASSERT_TRUE(taps.isAvailable());
    std::vector<std::uint64_t> pressed;
    auto tap = taps.createOtherMouseDownTap(TapOptions::ListenOnly, [&](const TapEvent& e) {
        pressed.push_back(e.buttonNumber);
    });
    ASSERT_TRUE(tap);
    EXPECT_TRUE(tap->isEnabled());
    // Left and right are no other-mouse-down; the wheel is no press.
    run("xdotool click 1 click 3 click 4 click 5 click 2 click 8 click 10");
    ASSERT_TRUE(pump(connection, [&] { return pressed.size() >= 3; }));
    pump(connection, [] { return false; }, 0.3);
    EXPECT_EQ(pressed, (std::vector<std::uint64_t>{2, 3, 5}));

    pressed.clear();
    tap->setEnabled(false);
    run("xdotool click 2");
    pump(connection, [] { return false; }, 0.5);
    EXPECT_TRUE(pressed.empty());

    tap.reset();
    auto again = taps.createOtherMouseDownTap(TapOptions::ListenOnly, [&](const TapEvent& e) {
        pressed.push_back(e.buttonNumber);
    });
    ASSERT_TRUE(again);
    run("xdotool click 2");
    ASSERT_TRUE(pump(connection, [&] { return pressed.size() == 1; }));
}

TEST(XInput2Taps, ButtonNumbers) {
    const std::pair<std::uint32_t, std::optional<std::uint64_t>> cases[] = {
        {1, 0}, {3, 1}, {2, 2}, {8, 3}, {9, 4}, {10, 5}, {20, 15},
        {4, std::nullopt}, {5, std::nullopt}, {6, std::nullopt}, {7, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& [x, number] : cases)
        EXPECT_EQ(XInput2Taps::buttonNumberForXButton(x), number) << x;
}

}  // namespace
}  // namespace tarnlow::lnx

namespace tarnlow::lnx {
namespace {

TEST(X11WithoutServer, NoTapNoHotKeyAndNoCrash) {
    X11Connection connection(":999");
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(connection.processPendingEvents(), 0);
    XInput2Taps taps(connection);
    EXPECT_FALSE(taps.isAvailable());
    EXPECT_EQ(taps.createOtherMouseDownTap(TapOptions::ListenOnly, [](const TapEvent&) {}),
              nullptr);
    X11EventManager manager(connection, [] { return 1L; });
    HotKeyRef ref = 5;
    EXPECT_NE(manager.registerEventHotKey(kZ, hotkey::kOption, {}, &ref), kNoErr);
    EXPECT_EQ(ref, 0u);
}

}  // namespace
}  // namespace tarnlow::lnx
