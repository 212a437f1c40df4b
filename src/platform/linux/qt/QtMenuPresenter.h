#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QEvent>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QString>

#include "platform/Font.h"
#include "platform/linux/qt/FocusKeepingGrab.h"

class QMenu;
class QStyle;

namespace tarnlow {
class Menu;
class MenuItem;
class PopUpSearchProvider;
}  // namespace tarnlow

namespace tarnlow::lnx {

class MenuOverlay;
class QtPopUpSearch;

// Shows a model menu as a QMenu. Every menu, the top one included, is filled from its model at
// the moment it opens: the model's delegate is asked to update it first. Key equivalents are
// only shown, never bound, so a key press in the menu triggers nothing but Qt's own navigation.
// Alternate items show as ordinary items. The QMenus live only while the pop-up is open and
// keep their models alive for that time.
//
// With TARNLOW_MENU_TRACE set in the environment, each menu that opens prints one line with
// its titles (and shortcuts in brackets) to standard error, one more with its disabled entries
// if it has any, and a chosen item one more.
class QtMenuPresenter : public QObject {
public:
    explicit QtMenuPresenter(QObject* parent = nullptr);
    ~QtMenuPresenter() override;

    // Shows the menu with its top-left corner at the global position (its top-right in a
    // right-to-left language, as Qt mirrors menus) and returns when it has closed; the chosen item's action has run by then. While one pop-up is open, another
    // request is ignored.
    void popUp(const std::shared_ptr<Menu>& menu, const QPoint& globalPosition);
    bool isShowing() const { return showing_; }
    // Whether one of the open pop-up's menus shows under the pointer, once the keys typed
    // so far have reached it (an Escape may have closed it).
    bool isUnderPointer();
    // Closes the open pop-up, if any (quitting).
    void close();
    // Key presses that came while a pop-up was closing, which no menu took (the hot key
    // pressed again at once).
    void setUnclaimedKeyPressHandler(std::function<void(std::uint8_t keycode, std::uint16_t state)> handler) {
        grab_.setUnclaimedPressHandler(std::move(handler));
    }
    // Key presses that are never the menu's (the hot key while the pop-up is open).
    void setReservedKeyFilter(std::function<bool(std::uint8_t keycode, std::uint16_t state)> filter) {
        grab_.setReservedKeyFilter(std::move(filter));
    }
    // The window in front as the desktop names it (0: not known): the keyboard grab keeps its
    // focus while the input focus is elsewhere for a moment.
    void setFrontWindow(std::function<std::uint32_t()> front) { grab_.setFrontWindow(std::move(front)); }
    // The X server time of the press that brought the pop-up up, the hot key's or the mouse
    // button's (0: not known). A mouse press the server made before it is no click on the
    // pop-up, yet may reach it: a window manager that held the trigger's own press lets it go
    // to the window now under the pointer, the pop-up, once it has seen it.
    void setTriggerTime(std::function<std::uint32_t()> time) { triggerTime_ = std::move(time); }
    // Where the menus show where Qt cannot place them itself (a Wayland session): the overlay
    // shows first, takes every menu and tells where the pointer is. Null under X11.
    void setOverlay(MenuOverlay* overlay) { overlay_ = overlay; }
    MenuOverlay* overlay() const { return overlay_; }
    // What typing in the pop-up searches (QtPopUpSearch); null: typing does nothing.
    void setSearchProvider(PopUpSearchProvider* provider) { searchProvider_ = provider; }

    // A title as text: '&' is no mnemonic and tabs or line breaks do not reach the shortcut
    // column. With an access key, its first place in the title (in either case) is the
    // mnemonic, shown underlined and chosen by its letter as in the application's own menus.
    static QString displayTitle(const std::string& title, const std::string& accessKey = {});
    // The key equivalent with its native modifier mask in the desktop's notation ("Ctrl+S",
    // "Shift+F5", "Alt+Left"); empty without a key equivalent.
    static QString shortcutText(const std::string& keyEquivalent, std::uint32_t modifierMask);
    // Items of a menu that enables its items itself are enabled when they have an action and
    // a target, or a submenu; elsewhere they show their own flag.
    static bool isItemEnabled(const Menu& menu, const MenuItem& item);
    // The model font as a Qt font; an empty family or size 0 take the desktop's menu font.
    static QFont qtFont(const std::optional<Font>& font);

    // The QMenu shown for a model menu; exposed for tests, which open it themselves. The menu
    // fills itself when it is about to show.
    QMenu* createMenu(const std::shared_ptr<Menu>& model, QMenu* parent,
                      const std::optional<Font>& inheritedFont);
    // The item chosen in the open pop-up, if any.
    std::shared_ptr<MenuItem> takeChosenItem();

protected:
    // Modifier keys alone mean nothing in the pop-up: Alt would close it (menu-bar navigation),
    // and the hot key's own Alt may still be queued when it opens.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window of ours that has just lost the X focus is deactivated by Qt a moment later, and
    // the deactivation closes any open pop-up at once: the press would be lost. When that is
    // pending, let it happen first (it takes some tens of milliseconds).
    void letPendingDeactivationHappen();
    static constexpr int kDeactivationWaitMs = 300;
    void fill(QMenu* qmenu, const std::shared_ptr<Menu>& model,
              const std::optional<Font>& inheritedFont);

    // Whether the mouse event is a press the server made no later than the trigger, or the
    // release of one.
    bool isStaleButtonEvent(QEvent* event);

    FocusKeepingGrab grab_;
    std::function<std::uint32_t()> triggerTime_;
    std::uint32_t trigger_ = 0;
    Qt::MouseButtons staleButtons_;
    bool showing_ = false;
    QMenu* open_ = nullptr;
    std::shared_ptr<MenuItem> chosen_;
    bool trace_ = false;
    PopUpSearchProvider* searchProvider_ = nullptr;
    MenuOverlay* overlay_ = nullptr;
    std::unique_ptr<QtPopUpSearch> search_;
    // The menus' style, made with the first menu; a child of the presenter.
    QStyle* menuStyle_ = nullptr;
};

}  // namespace tarnlow::lnx
