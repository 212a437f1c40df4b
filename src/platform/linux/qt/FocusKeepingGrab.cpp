/*
 * Holds an X keyboard grab on a connection apart from Qt's, turns the raw key events arriving
 * there into Qt key events for the open pop-up, and grabs the pointer through Qt's connection.
 * grabKeyboard() comes first, since grabPointerFor() does nothing without the keyboard; release()
 * gives both back. Meanwhile a timer checks that the grab window is still viewable, and moves the
 * grab or reports its loss. Once the keyboard flag is cleared, presses go to the unclaimed
 * handler. Waiting for a reply can queue events without waking the socket notifier, so
 * readEvents() is also called directly.
 */
#include "platform/linux/qt/FocusKeepingGrab.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace tarnlow::lnx {

namespace {

// XCB allocates replies and events with malloc, so they go back through free; a null reply is
// simply held as null.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// After a failed first attempt, 100 more follow 10 ms apart, so the pointer is given up after
// about a second.
constexpr int kPointerTries = 100;  // a button still held (the mouse trigger) holds the pointer
constexpr int kPointerRetryMs = 10;
constexpr int kGrabWindowCheckMs = 100;

// The keys a menu acts on, by keysym.
std::optional<Qt::Key> namedKey(xcb_keysym_t keysym) {
    // Only keys without a printable Latin-1 character need an entry; readEvents() takes the
    // printable ones by range and drops the rest.
    switch (keysym) {
        case 0xff52: return Qt::Key_Up;
        case 0xff54: return Qt::Key_Down;
        case 0xff51: return Qt::Key_Left;
        case 0xff53: return Qt::Key_Right;
        case 0xff0d: return Qt::Key_Return;
        case 0xff8d: return Qt::Key_Enter;
        case 0xff1b: return Qt::Key_Escape;
        case 0xff50: return Qt::Key_Home;
        case 0xff57: return Qt::Key_End;
        case 0xff55: return Qt::Key_PageUp;
        case 0xff56: return Qt::Key_PageDown;
        case 0xff09: return Qt::Key_Tab;
        case 0xfe20: return Qt::Key_Backtab;
        case 0xff08: return Qt::Key_Backspace;
        case 0xffff: return Qt::Key_Delete;
        case 0xff67: return Qt::Key_Menu;
        // The keypad's arrows and Enter without Num Lock.
        case 0xff97: return Qt::Key_Up;
        case 0xff99: return Qt::Key_Down;
        case 0xff96: return Qt::Key_Left;
        case 0xff98: return Qt::Key_Right;
        default: return std::nullopt;
    }
}

// Takes Mod1 for Alt and Mod4 for Meta, the usual X layout. Caps Lock and Num Lock are left out,
// so they do not show up as modifiers in the menu.
Qt::KeyboardModifiers modifiersOf(std::uint16_t state) {
    Qt::KeyboardModifiers mods;
    if (state & XCB_MOD_MASK_SHIFT) mods |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL) mods |= Qt::ControlModifier;
    if (state & XCB_MOD_MASK_1) mods |= Qt::AltModifier;
    if (state & XCB_MOD_MASK_4) mods |= Qt::MetaModifier;
    return mods;
}

// Null off X11 and before the application object exists. The connection belongs to Qt and must not
// be closed here.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

FocusKeepingGrab::FocusKeepingGrab() : watch_(std::make_unique<QTimer>()) {
    watch_->setInterval(kGrabWindowCheckMs);
    QObject::connect(watch_.get(), &QTimer::timeout, this, [this] { checkGrabWindow(); });
}

FocusKeepingGrab::~FocusKeepingGrab() {
    // release() drains the queue, and leftover presses must not call back into an owner that is
    // being destroyed.
    unclaimed_ = nullptr;
    release();
    // The notifier watches the connection's descriptor, so it goes before the disconnect closes
    // that descriptor.
    notifier_.reset();
    if (keySymbols_) xcb_key_symbols_free(keySymbols_);
    if (connection_) xcb_disconnect(connection_);
}

bool FocusKeepingGrab::ownWindowHasFocus(unsigned focus) const {
    // handle() is asked first because winId() would create a native window for a QWindow that has
    // none yet.
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && static_cast<unsigned>(window->winId()) == focus) return true;
    return false;
}

bool FocusKeepingGrab::grabKeyboard() {
    if (keyboard_ || !qtConnection()) return false;
    // A broken connection stays broken, so it is torn down, notifier first, and a new one is
    // opened below.
    if (connection_ && xcb_connection_has_error(connection_)) {
        notifier_.reset();
        if (keySymbols_) xcb_key_symbols_free(keySymbols_);
        keySymbols_ = nullptr;
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (!connection_) {
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect() returns an object even on failure, and that object has to be disconnected
        // too.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return false;
        }
        keySymbols_ = xcb_key_symbols_alloc(connection_);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                      QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    const unsigned front = front_ ? front_() : 0;
    // One of our own windows in front counts as none, so the grab is never moved onto it later.
    frontWindow_ = front && !ownWindowHasFocus(front) ? front : 0;
    const unsigned window = chooseGrabWindow(0);
    // On failure the connection is kept for the next call; only the grab is missing.
    if (!window || !grabOn(window)) return false;
    watch_->start();
    // Key events may have come in with the replies.
    QTimer::singleShot(0, this, [this] { readEvents(); });
    return true;
}

bool FocusKeepingGrab::isViewable(unsigned window) {
    // A window that is gone answers with an error, which lands among the events (and is
    // skipped there).
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr),
        &std::free);
    // Viewable means that the window and all its ancestors are mapped, which the server demands of
    // a grab window.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Climbs from the window towards the root, one round trip a level. With the focus on a child C of
// window T, the first pass compares C, the second compares T and answers true.
bool FocusKeepingGrab::isWithin(unsigned window, unsigned other) {
    // Toolkits focus a child of their window (GTK's focus window); a few levels are enough.
    for (int level = 0; level < 8 && window != XCB_NONE; ++level) {
        if (window == other) return true;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
        // A direct child of the root was the last candidate; going on would only reach the root
        // itself.
        if (!tree || tree->parent == tree->root) return false;
        window = tree->parent;
    }
    return false;
}

unsigned FocusKeepingGrab::chooseGrabWindow(unsigned leftOut) {
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), &std::free);
    if (!reply || ownWindowHasFocus(reply->focus)) return 0;
    // The values 0 (none) and 1 (pointer root) are no windows. With the focus at 1, the window in
    // front is taken if it is viewable, else the result is 0.
    const unsigned focus = reply->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? reply->focus : 0;
    const bool focusServes = focus && focus != leftOut && isViewable(focus);
    if (focusServes && (!frontWindow_ || isWithin(focus, frontWindow_))) return focus;
    if (frontWindow_ && frontWindow_ != leftOut && isViewable(frontWindow_)) return frontWindow_;
    // The window in front cannot serve here, so a viewable focus outside it is still better than
    // no grab.
    return focusServes ? focus : 0;
}

bool FocusKeepingGrab::grabOn(unsigned window) {
    Reply<xcb_grab_keyboard_reply_t> grab(
        xcb_grab_keyboard_reply(connection_,
                                xcb_grab_keyboard(connection_, 0, window, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    // Any other status, such as a grab held by another client, leaves the flag false and
    // grabWindow_ as it was.
    keyboard_ = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    if (keyboard_) grabWindow_ = window;
    return keyboard_;
}

void FocusKeepingGrab::checkGrabWindow() {
    if (!keyboard_ || !connection_) return watch_->stop();
    const bool viewable = isViewable(grabWindow_);
    // Key events may have come in with the reply.
    readEvents();
    if (viewable) return;
    // The server has already ended this grab; grabOn() sets the flag again if another window takes
    // it.
    keyboard_ = false;
    // The window went while the one in front stays (the focus was on a window that closed, or
    // moved while the desktop switched): the grab follows the focus.
    if (frontWindow_ && isViewable(frontWindow_)) {
        const unsigned lost = grabWindow_;
        // The timer keeps running here and watches the new window from now on.
        if (const unsigned window = chooseGrabWindow(lost); window && grabOn(window)) {
            readEvents();
            return;
        }
    }
    watch_->stop();
    // A pointer grab may still be held at this point; release() gives it back.
    if (lost_) lost_();
}

void FocusKeepingGrab::grabPointerFor(QWidget* menu) {
    if (!keyboard_ || pointer_ || !menu) return;
    QPointer<QWidget> guard(menu);
    // The function holds only a weak pointer to itself, as a strong one would be a cycle that
    // never frees it. The pending timer holds the strong one, so the function dies with the last
    // attempt.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [this, guard, weak = std::weak_ptr<std::function<void(int)>>(attempt)](int left) {
        xcb_connection_t* c = qtConnection();
        // Checked anew on each attempt: the menu may have been destroyed or the keyboard released
        // while the timer ran.
        if (!guard || !keyboard_ || pointer_ || !c) return;
        const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;
        // With owner events on, our other windows, submenus among them, still get their own
        // pointer events; the rest are reported to this menu.
        Reply<xcb_grab_pointer_reply_t> grab(
            xcb_grab_pointer_reply(c,
                                   xcb_grab_pointer(c, 1, static_cast<xcb_window_t>(guard->winId()),
                                                    mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                    XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr),
            &std::free);
        pointer_ = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        // Not mapped yet: try again in a moment.
        auto self = weak.lock();
        if (!pointer_ && left > 0 && self)
            QTimer::singleShot(kPointerRetryMs, guard.data(), [self, left] { (*self)(left - 1); });
    };
    (*attempt)(kPointerTries);
}

void FocusKeepingGrab::release() {
    if (pointer_) {
        if (xcb_connection_t* c = qtConnection()) {
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            // The ungrab has no reply to wait for, so without the flush it could stay in the
            // output buffer.
            xcb_flush(c);
        }
        pointer_ = false;
    }
    if (keyboard_ && connection_) {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        // The grab is gone at the server before the chosen command reaches its application.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    // Cleared before the queue is drained, so that readEvents() finds no pop-up and offers the
    // presses to the unclaimed handler.
    keyboard_ = false;
    watch_->stop();
    // What came in up to the ungrab belongs to no menu now; left queued, it would reach the
    // next one.
    readEvents();
}

void FocusKeepingGrab::readEvents() {
    if (!connection_) return;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        Reply<xcb_generic_event_t> event(raw, &std::free);
        // The top bit only marks events sent by another client. Errors have type 0 and fall
        // through to the skip below.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY && keySymbols_) {
            // Keeps the keycode table in step when the keyboard layout changes.
            xcb_refresh_keyboard_mapping(keySymbols_,
                                         reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
            continue;
        }
        if ((type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) || !keySymbols_) continue;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        QWidget* popup = keyboard_ ? QApplication::activePopupWidget() : nullptr;
        if (!popup) {
            // Releases are dropped here, as a handler acting on presses has no use for them.
            if (type == XCB_KEY_PRESS && unclaimed_) unclaimed_(key->detail, key->state);
            continue;
        }
        // The filter sees releases as well as presses, so a claimed key leaves no lone release for
        // the menu.
        if (reserved_ && reserved_(key->detail, key->state)) continue;
        const bool shifted = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK);
        xcb_keysym_t keysym = xcb_key_symbols_get_keysym(keySymbols_, key->detail, shifted ? 1 : 0);
        // Keys with no symbol in the shifted column fall back to their plain one.
        if (keysym == XCB_NO_SYMBOL) keysym = xcb_key_symbols_get_keysym(keySymbols_, key->detail, 0);
        Qt::Key qtKey;
        QString text;
        if (auto named = namedKey(keysym)) {
            qtKey = *named;
            if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) text = QStringLiteral("\r");
        } else if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
            // Latin-1 keysyms are their own code points.
            const QChar c(static_cast<char16_t>(keysym));
            // Qt names letter keys by their upper-case code: keysym 0x61 (a) gives 0x41,
            // Qt::Key_A, while the text stays "a".
            qtKey = keysym == 0x20 ? Qt::Key_Space : Qt::Key(c.toUpper().unicode());
            // With Alt too, as Qt gives it: Alt and a letter chooses the entry of that access key.
            if (!(key->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4))) text = c;
        } else {
            continue;  // modifiers alone, and keys a menu has no use for
        }
        // A child of the pop-up that has the focus gets the key before the menu itself.
        QWidget* receiver = popup->focusWidget() ? popup->focusWidget() : popup;
        QKeyEvent qtEvent(type == XCB_KEY_PRESS ? QEvent::KeyPress : QEvent::KeyRelease, qtKey,
                          modifiersOf(key->state), key->detail, keysym, key->state, text);
        // Delivered at once, so the event can live on the stack; event filters installed on the
        // receiver see it like any other key.
        QApplication::sendEvent(receiver, &qtEvent);
    }
}

}  // namespace tarnlow::lnx
