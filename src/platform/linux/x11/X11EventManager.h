#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "platform/EventManager.h"

struct _XCBKeySymbols;

namespace tarnlow::lnx {

class X11Connection;

// The desktop's global events on X11: hot keys are passive key grabs on the root window, and
// the active window is followed through _NET_ACTIVE_WINDOW on the root.
class X11EventManager : public EventManager {
public:
    // activeWindow tells the window now active and its process ({0, 0}: none).
    X11EventManager(X11Connection& connection, std::function<ActiveWindowChange()> activeWindow);
    ~X11EventManager() override;
    X11EventManager(const X11EventManager&) = delete;
    X11EventManager& operator=(const X11EventManager&) = delete;

    std::unique_ptr<EventHandle> grabHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            std::function<void()> pressed) override;
    std::unique_ptr<EventHandle> watchActiveWindow(
        std::function<void(const ActiveWindowChange&)> changed) override;

    // A key press that reached another grab of ours instead of the hot keys' (a menu's that
    // was closing): acted on as if it had come to them.
    void keyPressedElsewhere(xcb_keycode_t keycode, std::uint16_t state);
    // Whether the key press is one of the grabbed combinations, whatever the lock keys.
    bool isHotKey(xcb_keycode_t keycode, std::uint16_t state) const {
        return hotKeyFor(keycode, state).has_value();
    }

    // The X server time of the last press of a hot key that reached our grab; 0 before the
    // first.
    std::uint32_t lastHotKeyTime() const { return lastHotKeyTime_; }

    // Hot-key bits to X modifier bits (Command: Control, Shift: Shift, Option: Mod1,
    // Control: Mod4).
    static std::uint16_t xModifiersFor(std::uint32_t hotKeyModifiers);

private:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint16_t modifiers = 0;  // X modifier bits
        std::vector<xcb_keycode_t> keycodes;
        std::function<void()> pressed;
    };

    void onEvent(const xcb_generic_event_t& event);
    // The hot key a press is of, if any.
    std::optional<std::uint64_t> hotKeyFor(xcb_keycode_t keycode, std::uint16_t state) const;
    void press(std::uint64_t number);
    void post(std::function<void()> call);
    void drain();
    bool grab(Registration& registration);
    void ungrab(const Registration& registration);
    void release(std::uint64_t number);
    std::vector<std::uint16_t> lockVariants() const;
    void refreshKeyboard();

    X11Connection& connection_;
    std::function<ActiveWindowChange()> activeWindow_;
    _XCBKeySymbols* keySymbols_ = nullptr;
    xcb_atom_t activeWindowAtom_ = XCB_ATOM_NONE;
    std::uint16_t numLockMask_ = XCB_MOD_MASK_2;
    ActiveWindowChange front_;
    std::uint32_t lastHotKeyTime_ = 0;
    std::map<std::uint64_t, Registration> hotKeys_;
    std::map<std::uint64_t, std::function<void(const ActiveWindowChange&)>> watchers_;
    std::uint64_t next_ = 1;
    // Calls wait here while one runs, so that they never nest (the pop-up menu runs a nested
    // event loop) and none is lost.
    std::deque<std::function<void()>> queue_;
    bool dispatching_ = false;
    // Handles that outlive the manager release nothing.
    std::shared_ptr<X11EventManager*> self_;
};

}  // namespace tarnlow::lnx
