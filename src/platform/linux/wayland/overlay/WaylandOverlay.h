#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "platform/linux/qt/MenuOverlay.h"

class QMenu;
class QScreen;
class QWidget;
class QWindow;

namespace tarnlow::lnx {

class WaylandGlobals;

// The pop-up's overlay in a Wayland session, where a client can neither place a window at
// absolute coordinates nor learn where the pointer is: a transparent surface of ours over the
// whole output under the pointer takes the keyboard, learns the pointer from its enter event,
// and the menus are drawn inside it where Qt places them. A pop-up opens at once, at the last
// known pointer position (the output's centre before any), and its top menu moves to the
// pointer when the compositor first tells where it is.
//
// The overlay is the pop-up's only window: Qt 6.4 cannot move a pop-up once shown, and it would
// hide a menu's window of its own (a submenu that closes) at any moment, also while that
// window's frame is pending, which it does not survive (FrameDoneHide). The menus, widgets of
// the overlay, take no keys of their own: the overlay hands the keys it gets to the deepest
// menu shown; a choice, a press on the overlay outside the menus or the overlay losing the
// focus closes them.
//
// The kind is chosen by the compositor's globals: LayerShellOverlay where the layer shell is
// offered, ScreenWindowOverlay elsewhere.
//
// While the overlay holds the keyboard the application in front is deactivated; whoever tracks
// the window in front asks isShowing(), or is told by the showing handler, and keeps the real
// front window meanwhile. The handler is told true before the overlay maps and false once the
// application has its focus back. (QtMenuPresenter::isShowing() covers the same span, and
// more: the whole pop-up.)
class WaylandOverlay : public QObject, public MenuOverlay {
public:
    // Null when Qt does not run on Wayland.
    static std::unique_ptr<WaylandOverlay> create();
    ~WaylandOverlay() override;

    // Makes the surfaces and pays the set-up cost of the first overlay (some 120-150 ms)
    // now, at start-up, rather than on the first pop-up.
    virtual void prepare() = 0;

    // What goes wrong, for the log.
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    bool isShowing() const { return showing_; }
    void setShowingHandler(std::function<void(bool showing)> handler) { showingHandler_ = std::move(handler); }

    QPoint open(QPoint requested) override;
    void adopt(QMenu* menu, bool top) override;
    void close() override;
    std::optional<QPoint> pointer() const override { return pointer_; }

    QPoint startPoint() const override;

protected:
    explicit WaylandOverlay(std::unique_ptr<WaylandGlobals> globals);

    // Shows the overlay window over the screen.
    virtual void showOverlay(QScreen* screen) = 0;
    virtual void hideOverlay() = 0;
    // The overlay's window is about to be painted for the first time since it was shown, or
    // it was hidden.
    virtual void overlayExposed() {}
    virtual void overlayHidden() {}
    // Asks the compositor again for the keyboard, which the overlay shown did not get; false
    // where this overlay cannot ask (again, or yet).
    virtual bool askForKeyboard() { return false; }

    // Draws a menu offscreen, so that Qt's style and fonts are ready for the first pop-up.
    static void renderSampleMenu();
    // The subclass's overlay_, once made: it takes the focus, the keys and the pointer.
    void watchOverlay();
    // The menus shown, the deepest last.
    const std::vector<QPointer<QMenu>>& shownMenus() const { return shown_; }
    QMenu* topMenu() const;
    void closeMenus();
    QScreen* screen() const { return screen_; }
    // Hides a window of ours once no frame of its is pending (FrameDoneHide), or after a
    // bounded wait.
    void hideAfterFrame(QWidget* window);
    WaylandGlobals& globals() { return *globals_; }
    void log(const std::string& message) const {
        if (log_) log_(message);
    }

    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<QWidget> overlay_;

private:
    void watchWindow(QWindow* window);
    bool forwardKey(QObject* watched, QEvent* event);
    void pointerSeen(QPoint global);
    void moveTopToPointer();
    void setShowing(bool showing);
    void checkKeyboard();

    std::unique_ptr<WaylandGlobals> globals_;
    bool showing_ = false;
    // The overlay had the keyboard since it was opened: only then is a deactivation a loss of it
    // (one left from the hidden preparation can arrive after the menus show).
    bool activated_ = false;
    // While the overlay waits for the keyboard: KWin hands it to an application that asked to
    // be activated just before the overlay mapped (a Qt window does on a lone Alt, the one of
    // the shortcut, let go as the pop-up opens), and the overlay asks again.
    QTimer keyboardCheck_;
    int keyboardAsks_ = 0;
    std::function<void(bool)> showingHandler_;
    std::function<void(const std::string&)> log_;
    std::optional<QPoint> pointer_;
    QPointer<QMenu> top_;
    QPoint openedAt_;
    bool pointerReported_ = false;
    bool movePending_ = false;
    QScreen* screen_ = nullptr;
    std::vector<QPointer<QMenu>> shown_;
    bool forwarding_ = false;
};

}  // namespace tarnlow::lnx
