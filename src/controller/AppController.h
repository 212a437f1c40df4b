#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controller/WNMouseHotKey.h"
#include "platform/Clock.h"
#include "platform/EventManager.h"
#include "platform/Font.h"

namespace tarnlow {

class AppAccessibility;
class ControllerDelegate;
class HKAppChangeNotifier;
class Menu;
class MenuActionTarget;
class MenuItem;
class MenuSearchProvider;
class StatusItem;
struct Notification;
struct Platform;

// Native modifier bits (Command, Shift, Option, Control) to hot-key modifier bits; every other
// bit is dropped.
std::uint32_t translateModifierFlags(std::uint32_t flags);

class AppController;
// The hot key's handler: pops the mirror up.
void myHotKeyHandler(AppController* controller);

// The centre of the program: makes the mirror and keeps it in step with the frontmost
// application, applies the settings, installs the triggers, pops the mirror up at the pointer
// and owns the status-bar item.
//
// The waits after a switch are timers of the event loop, so triggers, the tray, the
// preferences and further switches are served during them; a pop-up asked for during a wait
// rebuilds the mirror first.
class AppController : public WNMouseHotKeyDelegate {
public:
    enum class State { Inert, WaitingForMirror, Running };

    // The application delegate is read from the platform's application object.
    explicit AppController(Platform& platform);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    void accessibilityCreation();
    void updateAtInit();
    void handleAppChange(const Notification& notification);
    void boldenAppTitleMenu();
    // The one entry point of every trigger (hot key, mouse button, the control interface).
    void popUpMenuAtMouseLocation();
    // The hot key's press: as popUpMenuAtMouseLocation, but kept for later while a pop-up is
    // still closing (the menu's keyboard grab gets a press that comes quickly after it).
    void hotKeyPressed();

    // Settings reactions.
    void setupNotificationsToReceive();
    void loadDefaults();
    void observeValueForKeyPath(const std::string& keyPath);
    std::string appURL() const;

    // Keyboard hot key.
    void installCarbonHotKeyHandler();
    // Tells the log (when refused) and the preferences whether the hot key could be had.
    void reportHotKey(bool refused);

    // Mouse-button trigger.
    void mouseHotKey(WNMouseHotKey& trigger, std::uint64_t mouseButtonActioned) override;

    // Status-bar item and the program's own menus.
    void setupStatusItem();
    void removeStatusItem();
    std::shared_ptr<Menu> statusItemMenu();
    std::shared_ptr<Menu> addTarnlowMenuToMenu();

    State state() const;
    AppAccessibility* mirror() const { return appUIElementInfo_.get(); }
    HKAppChangeNotifier* appChangeNotifier() const { return appChangeNotifier_.get(); }
    const std::shared_ptr<StatusItem>& statusItem() const { return statusItem_; }
    bool hasHotKey() const { return myHotKeyRef_ != nullptr; }
    // A switch's wait is running: the mirror may still show the application before it.
    bool switchPending() const { return switchTimer_ != nullptr; }
    bool enableHotkey() const { return enableHotkey_; }
    bool mouseButtonEnabled() const { return mouseButtonEnabled_; }
    bool foldAlternate() const { return foldAlternate_; }
    bool keyEquivalents() const { return keyEquivalents_; }
    bool showAppleMenu() const { return showAppleMenu_; }
    bool showTarnlowMenu() const { return showTarnlowMenu_; }
    bool showApplicationMenu() const { return showApplicationMenu_; }
    std::int8_t fontSizeSmall() const { return fontSizeSmall_; }
    std::int8_t titleFontSizeSmall() const { return titleFontSizeSmall_; }
    // The point size asked of the platform's menu font: 0 (the standard size) for any stored
    // size that does not come out as 1 to 127.
    double menuFontPointSize() const;

    // Shown, disabled, as the pop-up's first entry when the window in front offers no menus.
    static std::string noMenusText(const std::optional<std::string>& applicationName);

private:
    enum class SwitchStep { None, SwitchWaitEnded, EmptyMenuWaitEnded };

    bool menuCheck() const;
    bool frontIsOwnWindow();
    // A rebuild of the mirror, except over the program's own window, whose menus are not
    // mirrored (reading them would wait for this very thread).
    void rebuildMirror();
    void startSwitchWait(Clock::Duration wait, SwitchStep step);
    void runSwitchStep(SwitchStep step);
    void finishSwitch();
    // True when a switch was waiting and the rebuild for it found menus.
    bool serveWaitingSwitch();
    void addNoMenusNote();
    // True when the mirror menu holds a menu of the application's.
    bool showsApplicationMenus() const;
    void popUp(const std::shared_ptr<Menu>& menu);
    Font menuFont();
    void applyMenuFont();
    std::int8_t readFontSize(const char* key) const;
    void applyFoldAlternate();
    void applyKeyEquivalents();
    void applyShowAppleMenu();
    void applyShowApplicationMenu();
    void applyShowTarnlowMenu();
    void applyEnableMouseButton();
    // Tells the desktop which button the trigger acts on ("MouseButton").
    void applyMouseButton();

    Platform& platform_;
    ControllerDelegate* appDelegate_ = nullptr;
    std::unique_ptr<HKAppChangeNotifier> appChangeNotifier_;
    std::unique_ptr<AppAccessibility> appUIElementInfo_;
    // Type to search in the pop-up; destroyed before the mirror it reads.
    std::unique_ptr<MenuSearchProvider> search_;
    std::shared_ptr<StatusItem> statusItem_;
    std::unique_ptr<EventHandle> myHotKeyRef_;
    // The running wait of the last switch.
    std::unique_ptr<Timer> switchTimer_;
    // A switch step that fell due while the pop-up was open; it runs once it has closed.
    SwitchStep stepAfterPopUp_ = SwitchStep::None;
    bool poppedUp_ = false;
    // A trigger that came while the pop-up was closing; it pops up again once it has closed.
    bool triggerAfterPopUp_ = false;
    std::shared_ptr<MenuItem> noMenusNote_;
    bool enableHotkey_ = false;
    bool mouseButtonEnabled_ = false;
    bool foldAlternate_ = false;
    bool keyEquivalents_ = false;
    bool showAppleMenu_ = false;
    bool showTarnlowMenu_ = false;
    std::int8_t fontSizeSmall_ = 0;
    std::int8_t titleFontSizeSmall_ = 0;
    bool showApplicationMenu_ = false;
    bool observing_ = false;
    // Observers registered on the delegate's notification center and defaults controller hold
    // this weakly, so nothing reaches a controller that is gone.
    std::shared_ptr<AppController*> self_;
    // Target of the "Quit" items.
    std::shared_ptr<MenuActionTarget> applicationTarget_;
};

}  // namespace tarnlow
