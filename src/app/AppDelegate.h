#pragma once

#include <memory>

#include "controller/ControllerDelegate.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace tarnlow {

class AppController;
class MenuActionTarget;
class PreferencesWindowController;
class WNMouseHotKey;
struct Platform;

// The application object's delegate: start-up, the first-run and accessibility checks, the
// about panel, the preferences window, quitting. Owns the settings (user defaults over the
// platform's settings storage, the defaults controller) and the notification center, which
// live as long as it does.
class AppDelegate : public ApplicationDelegate, public ControllerDelegate {
public:
    // Registers the defaults set before anything can read a setting.
    explicit AppDelegate(Platform& platform);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Hands the defaults set to the user defaults (fallback values) and to the defaults
    // controller (initial values). Stores nothing.
    void setupPreferenceDefaults();

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    void accessibilityCheck() override;
    void showPreferencePanel() override;
    void showPreferencePanelAction();
    void displayAboutPanel() override;
    void openCorvaneWebpage();
    void firstRunCheck();

    WNMouseHotKey* mouseHotKey() override { return mouseHotKey_; }
    void setMouseHotKey(WNMouseHotKey* trigger) { mouseHotKey_ = trigger; }
    std::shared_ptr<MenuTarget> menuTarget() override;

    UserDefaults& userDefaults() override { return userDefaults_; }
    DefaultsController& defaultsController() override { return defaultsController_; }
    NotificationCenter& notificationCenter() override { return notificationCenter_; }

    AppController* appController() const { return appController_.get(); }
    PreferencesWindowController* preferenceController() const { return preferenceController_.get(); }

private:
    bool hasAccessibilityAccess();

    Platform& platform_;
    UserDefaults userDefaults_;
    DefaultsController defaultsController_;
    NotificationCenter notificationCenter_;
    std::shared_ptr<MenuActionTarget> menuTarget_;
    WNMouseHotKey* mouseHotKey_ = nullptr;
    std::unique_ptr<PreferencesWindowController> preferenceController_;
    std::unique_ptr<AppController> appController_;
};

}  // namespace tarnlow
