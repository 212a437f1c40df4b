#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;
class QTimer;
class QWidget;
struct xcb_connection_t;
struct _XCBKeySymbols;

namespace tarnlow::lnx {

// The pop-up's grabs, taken so that the application in front keeps its focus.
//
// A keyboard grab moves the X focus to the grab window for as long as it lasts; GTK then
// treats its window as inactive, and Mousepad, for one, shows Paste and Select All disabled,
// which is what the mirror would read while its menus open. A grab whose window is the focused
// window itself moves nothing. So the keyboard is grabbed on the focused window, from a
// connection of our own; Qt's own grab of the menu then finds the keyboard taken and is not
// made, and the key presses that arrive at our connection are handed to the open menu. The
// pointer is grabbed on the menu through Qt's connection, so that a press outside closes it as
// before.
//
// Nothing is grabbed when one of our own windows has the focus, or off X11: Qt's grabs serve
// then.
//
// The input focus may be elsewhere for a moment while the desktop switches: nowhere, on the
// frame of a window that is closing, or with the window manager. A window that is about to go
// is no window to grab on: when the focus is outside the window in front, the grab is on that
// window; with none known, a focus that is nowhere grabs nothing.
//
// The server ends the keyboard grab by itself when its window goes (the application quits or
// unmaps it); the menu would then get no key at all. That is watched for: while the window in
// front stays, the grab moves to where the focus is now; when that window went too, or is not
// known, the loss is told.
class FocusKeepingGrab : public QObject {
public:
    FocusKeepingGrab();
    ~FocusKeepingGrab() override;
    FocusKeepingGrab(const FocusKeepingGrab&) = delete;
    FocusKeepingGrab& operator=(const FocusKeepingGrab&) = delete;

    // Before the menu opens. False when nothing was grabbed.
    bool grabKeyboard();
    // Once the menu is shown; tried again for a moment while it is not yet mapped.
    void grabPointerFor(QWidget* menu);
    // After the menu has closed; gives back whatever was grabbed.
    void release();
    bool active() const { return keyboard_; }
    // Hands the keys that have come in so far to the menu.
    void readEvents();
    // The window in front as the desktop names it; 0 when it does not.
    void setFrontWindow(std::function<std::uint32_t()> front) { front_ = std::move(front); }
    // Called when the keyboard grab ended without release(): its window went away.
    void setLostHandler(std::function<void()> handler) { lost_ = std::move(handler); }
    // Gets the key presses that reached the grab when no menu was open to take them: those
    // that came while the menu was closing, before the grab was given back. The hot key among
    // them would be lost otherwise.
    void setUnclaimedPressHandler(std::function<void(std::uint8_t keycode, std::uint16_t state)> handler) {
        unclaimed_ = std::move(handler);
    }
    // Keys the filter claims never reach the menu: the hot key pressed again while the pop-up
    // is open is no access key of an entry.
    void setReservedKeyFilter(std::function<bool(std::uint8_t keycode, std::uint16_t state)> filter) {
        reserved_ = std::move(filter);
    }

private:
    bool ownWindowHasFocus(unsigned focus) const;
    bool isViewable(unsigned window);
    // Whether the window is the other one or lies within it.
    bool isWithin(unsigned window, unsigned other);
    // Where the keyboard is grabbed: the focused window, or the window in front when the focus
    // is outside it; 0: nowhere. Never the window left out.
    unsigned chooseGrabWindow(unsigned leftOut);
    bool grabOn(unsigned window);
    void checkGrabWindow();

    xcb_connection_t* connection_ = nullptr;
    _XCBKeySymbols* keySymbols_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> watch_;
    std::function<void()> lost_;
    std::function<void(std::uint8_t, std::uint16_t)> unclaimed_;
    std::function<bool(std::uint8_t, std::uint16_t)> reserved_;
    std::function<std::uint32_t()> front_;
    unsigned grabWindow_ = 0;
    // The window in front when the grab was taken, if it was another application's.
    unsigned frontWindow_ = 0;
    bool keyboard_ = false;
    bool pointer_ = false;
};

}  // namespace tarnlow::lnx
