#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include <xcb/xcb.h>

#include "platform/EventManager.h"

struct _XCBKeySymbols;

namespace tarnlow::lnx {

class X11Connection;

// The application event target on X11: global hot keys are passive key grabs on the root
// window, and the front-application switch is a change of _NET_ACTIVE_WINDOW on the root that
// brings another process to the front.
class X11EventManager : public EventManager {
public:
    // activeProcess gives the process owning the active window, 0 when there is none.
    X11EventManager(X11Connection& connection, std::function<long()> activeProcess);
    ~X11EventManager() override;

    OSStatus installApplicationEventHandler(EventTypeSpec type, EventHandler handler) override;
    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                 HotKeyRef* outRef) override;
    OSStatus unregisterEventHotKey(HotKeyRef ref) override;

    // Hot-key bits to X modifier bits (Command: Control, Shift: Shift, Option: Mod1,
    // Control: Mod4).
    static std::uint16_t xModifiersFor(std::uint32_t hotKeyModifiers);

    static constexpr OSStatus kEventNotHandledErr = -9874;
    static constexpr OSStatus kEventHotKeyExistsErr = -9878;
    static constexpr OSStatus kEventHotKeyInvalidErr = -9879;

private:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint16_t modifiers = 0;  // X modifier bits
        std::vector<xcb_keycode_t> keycodes;
    };

    void onEvent(const xcb_generic_event_t& event);
    void post(EventTypeSpec type);
    void drain();
    bool grab(Registration& registration);
    void ungrab(const Registration& registration);
    std::vector<std::uint16_t> lockVariants() const;
    void refreshKeyboard();

    X11Connection& connection_;
    std::function<long()> activeProcess_;
    _XCBKeySymbols* keySymbols_ = nullptr;
    xcb_atom_t activeWindowAtom_ = XCB_ATOM_NONE;
    std::uint16_t numLockMask_ = XCB_MOD_MASK_2;
    long frontProcess_ = 0;
    std::vector<std::pair<EventTypeSpec, EventHandler>> handlers_;
    std::map<HotKeyRef, Registration> hotKeys_;
    HotKeyRef nextRef_ = 1;
    // Events wait here while a handler runs, so that handlers never nest (a handler may run a
    // nested event loop, as the pop-up menu does).
    std::deque<EventTypeSpec> queue_;
    bool dispatching_ = false;
};

}  // namespace tarnlow::lnx
