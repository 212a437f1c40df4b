/*
 * Grabs key combinations on the root window and follows the active-window property there, turning
 * both into callbacks. X events come through the connection's listener into onEvent, which matches
 * them and queues a call with post(); drain() runs the queue one call at a time, even when a
 * callback runs a nested event loop. Hot keys and watchers are kept by number, and the handle
 * given out carries the call that releases its number. Handles and queued calls hold only a weak
 * pointer made from self_. The connection must outlive the manager, whose destructor still sends
 * ungrabs.
 */
#include "platform/linux/x11/X11EventManager.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <xcb/xcb_keysyms.h>

#include "platform/VirtualKeyCode.h"
#include "platform/linux/x11/X11Connection.h"

namespace tarnlow::lnx {

namespace {
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

X11EventManager::X11EventManager(X11Connection& connection,
                                 std::function<ActiveWindowChange()> activeWindow)
    : connection_(connection),
      activeWindow_(std::move(activeWindow)),
      self_(std::make_shared<X11EventManager*>(this)) {
    if (!connection_.isOpen()) return;
    keySymbols_ = xcb_key_symbols_alloc(connection_.connection());
    refreshKeyboard();
    activeWindowAtom_ = connection_.internAtom("_NET_ACTIVE_WINDOW");
    // Our own event mask on the root: other clients' selections are not affected.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_.connection(), connection_.root(), XCB_CW_EVENT_MASK,
                                 &mask);
    connection_.flush();
    // The starting value onEvent compares with: a property write that names the same window again
    // then calls no watcher.
    if (activeWindow_) front_ = activeWindow_();
    connection_.addListener([this](const xcb_generic_event_t& event) { onEvent(event); });
}

X11EventManager::~X11EventManager() {
    self_.reset();
    for (auto& [number, registration] : hotKeys_) ungrab(registration);
    connection_.flush();
    if (keySymbols_) xcb_key_symbols_free(keySymbols_);
}

std::uint16_t X11EventManager::xModifiersFor(std::uint32_t hotKeyModifiers) {
    std::uint16_t mods = 0;
    if (hotKeyModifiers & hotkey::kCmd) mods |= XCB_MOD_MASK_CONTROL;
    if (hotKeyModifiers & hotkey::kShift) mods |= XCB_MOD_MASK_SHIFT;
    if (hotKeyModifiers & hotkey::kOption) mods |= XCB_MOD_MASK_1;
    if (hotKeyModifiers & hotkey::kControl) mods |= XCB_MOD_MASK_4;
    return mods;
}

void X11EventManager::refreshKeyboard() {
    // Which modifier bit Num Lock sits on: it is not the same on every server.
    numLockMask_ = XCB_MOD_MASK_2;
    // Each early return below leaves Mod2 as the default, and so does a Num Lock key found under
    // no modifier.
    if (!keySymbols_) return;
    Reply<xcb_keycode_t> numLock(xcb_key_symbols_get_keycode(keySymbols_, kNumLockKeysym),
                                 &std::free);
    auto* conn = connection_.connection();
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr), &std::free);
    if (!numLock || !map) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    // The reply is one flat table of eight rows, Shift, Lock, Control and Mod1 to Mod5, with
    // perModifier key codes each, so the row number is the bit number: Num Lock found in row 4
    // gives 1 << 4 = 0x10, which is Mod2. Unused slots hold 0.
    for (int mod = 0; mod < 8; ++mod)
        for (int k = 0; k < perModifier; ++k)
            for (const xcb_keycode_t* n = numLock.get(); *n != XCB_NO_SYMBOL; ++n)
                if (codes[mod * perModifier + k] == *n && *n != 0) {
                    numLockMask_ = static_cast<std::uint16_t>(1u << mod);
                    return;
                }
}

// A passive grab matches the modifier state exactly, so a combination needs one grab for each
// state of Caps Lock and Num Lock. With Num Lock on 0x10 the variants are 0, 0x2, 0x10 and 0x12;
// Control (0x4) is then grabbed as 0x4, 0x6, 0x14 and 0x16.
std::vector<std::uint16_t> X11EventManager::lockVariants() const {
    const std::uint16_t lock = XCB_MOD_MASK_LOCK;
    return {0, lock, numLockMask_, static_cast<std::uint16_t>(lock | numLockMask_)};
}

// All or nothing: on failure no variant stays grabbed and keycodes is empty, so hotKeyFor cannot
// match the registration. The caller flushes the ungrabs.
bool X11EventManager::grab(Registration& registration) {
    registration.keycodes.clear();
    auto key = virtualKeyForCode(registration.keyCode);
    if (!key || !keySymbols_) return false;
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(keySymbols_, key->keysym), &std::free);
    if (!codes) return false;
    for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c)
        registration.keycodes.push_back(*c);
    if (registration.keycodes.empty()) return false;

    auto* conn = connection_.connection();
    // Requests go out together and are checked afterwards, which saves waiting for the server once
    // per grab: two key codes make eight grabs.
    std::vector<xcb_void_cookie_t> cookies;
    for (auto keycode : registration.keycodes)
        for (auto variant : lockVariants())
            cookies.push_back(xcb_grab_key_checked(
                conn, 1, connection_.root(), static_cast<uint16_t>(registration.modifiers | variant),
                keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            ok = false;
            std::free(error);
        }
    if (!ok) {
        // Another client holds the combination: give back the variants we did get.
        ungrab(registration);
        registration.keycodes.clear();
    }
    return ok;
}

void X11EventManager::ungrab(const Registration& registration) {
    auto* conn = connection_.connection();
    for (auto keycode : registration.keycodes)
        for (auto variant : lockVariants())
            xcb_ungrab_key(conn, keycode, connection_.root(),
                           static_cast<uint16_t>(registration.modifiers | variant));
}

std::unique_ptr<EventHandle> X11EventManager::grabHotKey(std::uint32_t keyCode,
                                                         std::uint32_t modifiers,
                                                         std::function<void()> pressed) {
    if (!connection_.isOpen() || !virtualKeyForCode(keyCode)) return nullptr;
    Registration registration;
    registration.keyCode = keyCode;
    registration.modifiers = xModifiersFor(modifiers);
    registration.pressed = std::move(pressed);
    // The server lets one client grab the same combination twice without an error, so a duplicate
    // has to be refused here. Releasing either handle would otherwise end the grab for both.
    for (const auto& [number, other] : hotKeys_)
        if (other.keyCode == keyCode && other.modifiers == registration.modifiers) return nullptr;
    const bool grabbed = grab(registration);
    connection_.flush();
    if (!grabbed) return nullptr;
    const auto number = next_++;
    hotKeys_.emplace(number, std::move(registration));
    std::weak_ptr<X11EventManager*> weak = self_;
    return std::make_unique<ReleasingHandle>([weak, number] {
        if (auto self = weak.lock()) (*self)->release(number);
    });
}

void X11EventManager::release(std::uint64_t number) {
    if (auto it = hotKeys_.find(number); it != hotKeys_.end()) {
        ungrab(it->second);
        hotKeys_.erase(it);
        connection_.flush();
    }
    // One counter numbers hot keys and watchers alike, so a number is in at most one of the two
    // maps and both can be tried.
    watchers_.erase(number);
}

std::unique_ptr<EventHandle> X11EventManager::watchActiveWindow(
    std::function<void(const ActiveWindowChange&)> changed) {
    if (!changed || !activeWindow_ || activeWindowAtom_ == XCB_ATOM_NONE) return nullptr;
    const auto number = next_++;
    watchers_.emplace(number, std::move(changed));
    std::weak_ptr<X11EventManager*> weak = self_;
    return std::make_unique<ReleasingHandle>([weak, number] {
        if (auto self = weak.lock()) (*self)->release(number);
    });
}

void X11EventManager::onEvent(const xcb_generic_event_t& event) {
    // The top bit marks events made with SendEvent; without it 0x82 reads as 2, a key press.
    const auto type = event.response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const auto number = hotKeyFor(key.detail, key.state);
        if (!number) return;
        lastHotKeyTime_ = key.time;
        // Give the keyboard back at once: the pop-up menu needs its own grab. The round trip
        // makes sure the server has done so before the menu (another connection) asks for it.
        auto* conn = connection_.connection();
        xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        press(*number);
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (property.window != connection_.root() || property.atom != activeWindowAtom_ ||
            activeWindowAtom_ == XCB_ATOM_NONE || !activeWindow_)
            return;
        const ActiveWindowChange now = activeWindow_();
        // The window manager writes the property again for the same window at times.
        if (now.window == front_.window && now.processIdentifier == front_.processIdentifier)
            return;
        // Set before the call is queued: a watcher may run a nested event loop, and the next event
        // must be compared with this window. The call carries its own copy of now, so changes that
        // queue up are each reported as they were.
        front_ = now;
        std::weak_ptr<X11EventManager*> weak = self_;
        post([weak, now] {
            auto self = weak.lock();
            if (!self) return;
            // A copy: a watcher may end its watch.
            const auto watchers = (*self)->watchers_;
            for (const auto& [number, changed] : watchers) changed(now);
        });
    } else if (type == XCB_MAPPING_NOTIFY) {
        const auto& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (mapping.request == XCB_MAPPING_POINTER || !keySymbols_) return;
        xcb_refresh_keyboard_mapping(keySymbols_, const_cast<xcb_mapping_notify_event_t*>(&mapping));
        // The keys may sit on other key codes now: grab the combinations again.
        for (auto& [number, registration] : hotKeys_) ungrab(registration);
        refreshKeyboard();
        for (auto& [number, registration] : hotKeys_) grab(registration);
        connection_.flush();
    }
}

void X11EventManager::keyPressedElsewhere(xcb_keycode_t keycode, std::uint16_t state) {
    if (auto number = hotKeyFor(keycode, state)) press(*number);
}

std::optional<std::uint64_t> X11EventManager::hotKeyFor(xcb_keycode_t keycode,
                                                        std::uint16_t state) const {
    const auto locks = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_);
    // Caps Lock and Num Lock do not count, and the bits above the low eight are pointer buttons
    // and keyboard group: Control with both locks and button 1 held is 0x116, which leaves 0x4.
    const auto mods = static_cast<std::uint16_t>(state & ~locks & 0xff);
    for (const auto& [number, registration] : hotKeys_) {
        if (registration.modifiers != mods) continue;
        for (auto code : registration.keycodes)
            if (code == keycode) return number;
    }
    return std::nullopt;
}

void X11EventManager::press(std::uint64_t number) {
    std::weak_ptr<X11EventManager*> weak = self_;
    post([weak, number] {
        auto self = weak.lock();
        if (!self) return;
        // Released meanwhile: the press belongs to nobody now.
        auto it = (*self)->hotKeys_.find(number);
        if (it == (*self)->hotKeys_.end()) return;
        // A copy: the callback may release its own handle, which erases the registration while it
        // runs.
        auto pressed = it->second.pressed;
        if (pressed) pressed();
    });
}

void X11EventManager::post(std::function<void()> call) {
    queue_.push_back(std::move(call));
    drain();
}

void X11EventManager::drain() {
    // A nested call leaves its work in queue_ for the outer loop, so a hot key pressed while a
    // callback runs waits until that callback returns.
    if (dispatching_) return;
    dispatching_ = true;
    // The manager may go inside a call (the program quits from the pop-up).
    std::weak_ptr<X11EventManager*> weak = self_;
    while (!queue_.empty()) {
        // Moved out before it runs, since the call may add to the queue or end the manager that
        // owns it.
        auto call = std::move(queue_.front());
        queue_.pop_front();
        call();
        if (weak.expired()) return;
    }
    dispatching_ = false;
}

}  // namespace tarnlow::lnx
