#pragma once

#include <memory>

namespace tarnlow {

class DefaultsController;
class MenuTarget;
class NotificationCenter;
class UserDefaults;
class WNMouseHotKey;

// What the controller needs of the application delegate. The controller finds it as the
// application object's delegate, so the application shell can own both without the controller
// knowing the shell's class.
class ControllerDelegate {
public:
    virtual ~ControllerDelegate() = default;
    // Without accessibility access, shows the preferences window and its alert.
    virtual void accessibilityCheck() = 0;
    virtual void displayAboutPanel() = 0;
    virtual void showPreferencePanel() = 0;
    // The mouse-button trigger of the main interface; null before it is connected.
    virtual WNMouseHotKey* mouseHotKey() = 0;
    // Target of the "About Tarnlow..." and "Preferences..." items: actions "displayAboutPanel"
    // and "showPreferencePanel".
    virtual std::shared_ptr<MenuTarget> menuTarget() = 0;

    virtual UserDefaults& userDefaults() = 0;
    virtual DefaultsController& defaultsController() = 0;
    virtual NotificationCenter& notificationCenter() = 0;
};

}  // namespace tarnlow
