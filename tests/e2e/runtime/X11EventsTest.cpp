/*
 * Tests hot keys, active-window reports and mouse-button taps against a live X server. Input is
 * made from outside with xdotool, which must be installed, or by writing the root window's
 * property. The server's events then wait on the test's connection until pump() processes them,
 * and the callbacks record what they were given in local variables. Where nothing should happen,
 * pump() runs for a fixed time with a condition that stays false. The last test uses a display
 * without a server and expects refusals instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "platform/EventManager.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11EventManager.h"
#include "platform/linux/x11/XInput2Taps.h"

namespace tarnlow::lnx {
namespace {

// The key number grabHotKey() takes for the z key. It is not an X key code: those start at 8, and
// the test of isHotKey() looks the real one up.
constexpr std::uint32_t kZ = 6;
// Stands in as the source of the active window for managers whose test does not look at it.
ActiveWindowChange none() { return {}; }

// Processes the connection's events until the condition holds or a generous time has passed.
bool pump(X11Connection& connection, const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        connection.processPendingEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look, so that a condition met during the final sleep or by the final events still
    // counts.
    return done();
}

// Waits for the command to end, so its input has been sent when this returns. A failure is
// recorded against the calling test; ASSERT_EQ needs a function returning void.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(X11EventManager, HotKeyBitsMapToXModifiers) {
    EXPECT_EQ(X11EventManager::xModifiersFor(hotkey::kOption), XCB_MOD_MASK_1);
    EXPECT_EQ(X11EventManager::xModifiersFor(hotkey::kCmd | hotkey::kShift),
              XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(X11EventManager::xModifiersFor(hotkey::kControl), XCB_MOD_MASK_4);
    // A bit that stands for no known modifier adds nothing to the mask.
    EXPECT_EQ(X11EventManager::xModifiersFor(0x80), 0);
}

TEST(X11EventManager, PressOfTheGrabbedKeyCallsItsHandlerUntilTheGrabIsReleased) {
    X11Connection connection;
    ASSERT_TRUE(connection.isOpen());
    X11EventManager manager(connection, none);
    std::vector<std::string> calls;
    auto grab = manager.grabHotKey(kZ, hotkey::kOption, [&] { calls.push_back("alt+z"); });
    ASSERT_TRUE(grab);
    auto other = manager.grabHotKey(kZ, hotkey::kOption | hotkey::kShift,
                                    [&] { calls.push_back("alt+shift+z"); });
    ASSERT_TRUE(other);

    run("xdotool key alt+z");
    ASSERT_TRUE(pump(connection, [&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"alt+z"});

    // With Caps Lock on, the same combination still works.
    calls.clear();
    // X wants an exact modifier match for a grab, and Caps Lock is a modifier of its own. The
    // second Caps_Lock press switches the lock off again for the presses that follow.
    run("xdotool key Caps_Lock key alt+z key Caps_Lock");
    ASSERT_TRUE(pump(connection, [&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"alt+z"});

    // Another combination is no hot key.
    calls.clear();
    run("xdotool key ctrl+z key alt+x");
    pump(connection, [] { return false; }, 0.5);
    EXPECT_TRUE(calls.empty());

    grab.reset();
    // The released combination is pressed first, so when the second one is reported the first has
    // already had its chance. The short pump after it would catch a late call.
    run("xdotool key alt+z key alt+shift+z");
    ASSERT_TRUE(pump(connection, [&] { return !calls.empty(); }));
    pump(connection, [] { return false; }, 0.3);
    EXPECT_EQ(calls, std::vector<std::string>{"alt+shift+z"});
}

// The first call makes two more presses and handles events for half a second while still running.
// They must wait until it returns and then come as calls 2 and 3; a handler entered again
// meanwhile would find "inside" set.
TEST(X11EventManager, PressesDuringACallWaitAndAreNotLost) {
    X11Connection connection;
    X11EventManager manager(connection, none);
    int calls = 0;
    bool nested = false, inside = false;
    auto grab = manager.grabHotKey(kZ, hotkey::kOption, [&] {
        if (inside) nested = true;
        inside = true;
        // As the pop-up does: a nested loop that handles events, while more presses come.
        if (++calls == 1) {
            run("xdotool key alt+z key alt+z");
            pump(connection, [] { return false; }, 0.5);
        }
        inside = false;
    });
    ASSERT_TRUE(grab);
    run("xdotool key alt+z");
    ASSERT_TRUE(pump(connection, [&] { return calls >= 3; }));
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(nested);
}

TEST(X11EventManager, ACombinationAnotherProgramHoldsIsRefused) {
    // Grabs belong to a client, so two connections act as two programs.
    X11Connection first, second;
    X11EventManager holder(first, none);
    X11EventManager other(second, none);
    auto held = holder.grabHotKey(kZ, hotkey::kOption | hotkey::kShift, [] {});
    ASSERT_TRUE(held);
    EXPECT_FALSE(other.grabHotKey(kZ, hotkey::kOption | hotkey::kShift, [] {}));
    // Nothing of the refused grab stays behind: once the holder lets go, it can be had. (The
    // server takes the requests of two connections in no set order: a round trip on the
    // holder's makes sure its ungrab came before the other's grab.)
    held.reset();
    std::free(xcb_get_input_focus_reply(first.connection(), xcb_get_input_focus(first.connection()), nullptr));
    // The handle is a temporary, so this grab is released again at the end of the statement.
    EXPECT_TRUE(other.grabHotKey(kZ, hotkey::kOption | hotkey::kShift, [] {}));
    // A key code no key has (the stored empty combination) is refused too.
    EXPECT_FALSE(other.grabHotKey(0xFFFFFFFFu, hotkey::kOption, [] {}));
}

// The pop-up's grab hands keys to the menu; the hot key among them must not choose the entry
// whose access key it is.
TEST(X11EventManager, TheGrabbedCombinationIsTheHotKeyWhateverTheLockKeys) {
    X11Connection connection;
    ASSERT_TRUE(connection.isOpen());
    X11EventManager manager(connection, none);
    auto grab = manager.grabHotKey(kZ, hotkey::kOption, [] {});
    ASSERT_TRUE(grab);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection.connection());
    ASSERT_NE(symbols, nullptr);
    auto codeOf = [&](xcb_keysym_t keysym) {
        // The list is allocated for the caller, who must free it, and is null when no key gives
        // the symbol; 0 then stands for no key.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    };
    // Key codes depend on the keyboard layout, so they are looked up instead of written down.
    const auto z = codeOf('z'), x = codeOf('x');
    xcb_key_symbols_free(symbols);
    ASSERT_NE(z, 0);
    const std::uint16_t alt = XCB_MOD_MASK_1, lock = XCB_MOD_MASK_LOCK;
    const struct {
        xcb_keycode_t code;
        std::uint16_t state;
        bool hotKey;
    } cases[] = {
        {z, alt, true},
        {z, static_cast<std::uint16_t>(alt | lock), true},
        {z, 0, false},
        {z, static_cast<std::uint16_t>(alt | XCB_MOD_MASK_SHIFT), false},
        {z, static_cast<std::uint16_t>(alt | XCB_MOD_MASK_CONTROL), false},
        {x, alt, false},
    };
    // Caps Lock is left out of the comparison, but an additional Shift or Control makes it another
    // combination, and so does a missing Alt.
    for (const auto& c : cases)
        EXPECT_EQ(manager.isHotKey(c.code, c.state), c.hotKey) << int(c.code) << " state " << c.state;
    grab.reset();
    // The answer follows the live grabs: once the handle is gone, the same key and state are an
    // ordinary press.
    EXPECT_FALSE(manager.isHotKey(z, alt));
}

TEST(X11EventManager, EveryChangeOfTheActiveWindowIsReportedWithProcessAndWindow) {
    X11Connection connection;
    // What the manager's callback reports as active. The test changes this variable and then
    // writes the property, whose notification makes the manager ask again.
    ActiveWindowChange front{100, 1};
    X11EventManager manager(connection, [&] { return front; });
    std::vector<std::pair<long, std::uint64_t>> seen;
    auto watch = manager.watchActiveWindow(
        [&](const ActiveWindowChange& c) { seen.emplace_back(c.processIdentifier, c.window); });
    ASSERT_TRUE(watch);
    const xcb_atom_t active = connection.internAtom("_NET_ACTIVE_WINDOW");
    // Listeners run in order: once ours has seen a change, the manager has handled it.
    int changes = 0;
    // Counts the notifications themselves, so that a step which should report nothing can be
    // waited for as well.
    connection.addListener([&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t&>(e).atom == active)
            ++changes;
    });
    const ActiveWindowChange steps[] = {
        {100, 1},  // written again for the same window: no change
        {100, 2},  // another window of the same process
        {200, 3},
        {0, 0},    // no active window (the bare desktop)
        {200, 3},
    };
    std::vector<std::pair<long, std::uint64_t>> expected;
    for (const auto& step : steps) {
        // Only a step that differs from the one before is expected: the five steps give four
        // reports, (100,2), (200,3), (0,0) and (200,3).
        if (step.window != front.window || step.processIdentifier != front.processIdentifier)
            expected.emplace_back(step.processIdentifier, step.window);
        // Must be set before the property is written, or the manager could handle the event and
        // still read the old window.
        front = step;
        const int before = changes;
        xcb_window_t window = static_cast<xcb_window_t>(step.window);
        xcb_change_property(connection.connection(), XCB_PROP_MODE_REPLACE, connection.root(),
                            active, XCB_ATOM_WINDOW, 32, 1, &window);
        connection.flush();
        ASSERT_TRUE(pump(connection, [&] { return changes > before; }));
    }
    EXPECT_EQ(seen, expected);
    // An ended watch hears nothing more.
    watch.reset();
    front = {300, 4};
    const int before = changes;
    xcb_window_t window = 4;
    xcb_change_property(connection.connection(), XCB_PROP_MODE_REPLACE, connection.root(), active,
                        XCB_ATOM_WINDOW, 32, 1, &window);
    connection.flush();
    // Waiting for the notification shows that the change did arrive, so an unchanged list means
    // the ended watch was not called.
    ASSERT_TRUE(pump(connection, [&] { return changes > before; }));
    EXPECT_EQ(seen, expected);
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
    // X buttons 2, 8 and 10 arrive as 2, 3 and 5; the presses of 1, 3, 4 and 5 leave no entry.
    EXPECT_EQ(pressed, (std::vector<std::uint64_t>{2, 3, 5}));

    pressed.clear();
    // The tap stays in place but silent; the half second of pumping gives an unwanted report time
    // to show up.
    tap->setEnabled(false);
    run("xdotool click 2");
    pump(connection, [] { return false; }, 0.5);
    EXPECT_TRUE(pressed.empty());

    // Ends the first tap before making the next, to show that the same object can serve a new one
    // afterwards.
    tap.reset();
    auto again = taps.createOtherMouseDownTap(TapOptions::ListenOnly, [&](const TapEvent& e) {
        pressed.push_back(e.buttonNumber);
    });
    ASSERT_TRUE(again);
    run("xdotool click 2");
    ASSERT_TRUE(pump(connection, [&] { return pressed.size() == 1; }));
}

TEST(XInput2Taps, ButtonNumbers) {
    // Buttons 2 and 3 change places because X counts the middle button before the right one, and
    // numbering starts at 0. Buttons 4 to 7 are scrolling and have no number, so from 8 on the
    // result is the X button less 5: 8 gives 3, 20 gives 15.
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

// Opening the connection fails, yet the objects built on it can still be made and asked. They
// answer with false, 0 or a null handle, so callers have to check the handle. The helpers used
// here come from the unnamed namespace above, which is the same one within a source file.
TEST(X11WithoutServer, NoTapNoHotKeyAndNoCrash) {
    X11Connection connection(":999");
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(connection.processPendingEvents(), 0);
    XInput2Taps taps(connection);
    EXPECT_FALSE(taps.isAvailable());
    EXPECT_EQ(taps.createOtherMouseDownTap(TapOptions::ListenOnly, [](const TapEvent&) {}),
              nullptr);
    X11EventManager manager(connection, none);
    EXPECT_EQ(manager.grabHotKey(kZ, hotkey::kOption, [] {}), nullptr);
    EXPECT_EQ(manager.watchActiveWindow([](const ActiveWindowChange&) {}), nullptr);
}

}  // namespace
}  // namespace tarnlow::lnx
