/*
 * Ties the application's life cycle to its settings, controllers and windows. Construction
 * registers the default settings and connects two menu actions to this object. The application
 * controller is made before launching finishes, because the next step hands it to the mouse hot
 * key as delegate. The preferences window is made on first demand, and the first-run check, the
 * accessibility check, a reopen and the menu action all lead to it.
 */
#include "app/AppDelegate.h"

#include "settings/SettingsKeys.h"
#include "controller/AppController.h"
#include "controller/MenuActionTarget.h"
#include "controller/WNMouseHotKey.h"
#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "preferences/PreferencesWindowController.h"

namespace tarnlow {

namespace {
constexpr const char* kHomePage = "https://tarnlow.example/";
}  // namespace

// The handlers capture this, so they may only be called while the delegate exists; the destructor
// clears them for that reason.
AppDelegate::AppDelegate(Platform& platform)
    : platform_(platform),
      userDefaults_(platform.settingsStorage),
      defaultsController_(userDefaults_),
      menuTarget_(std::make_shared<MenuActionTarget>()) {
    setupPreferenceDefaults();
    menuTarget_->setHandler("displayAboutPanel", [this] { displayAboutPanel(); });
    menuTarget_->setHandler("showPreferencePanel", [this] { showPreferencePanel(); });
}

AppDelegate::~AppDelegate() {
    // Menus may outlive the delegate (the platform holds the status item's); their items then
    // send to nobody.
    menuTarget_->clear();
    // The preferences controller was given references to the settings and the notification center,
    // so it goes while those members still exist. The explicit resets also destroy it before the
    // application controller, the reverse of what member order would do.
    preferenceController_.reset();
    appController_.reset();
}

void AppDelegate::setupPreferenceDefaults() {
    const SettingsMap defaults = preferenceDefaults();
    // Both receive the same map, so a fallback value and an initial value cannot differ.
    userDefaults_.registerDefaults(defaults);
    defaultsController_.setInitialValues(defaults);
}

void AppDelegate::applicationWillFinishLaunching() {
    // A repeated call keeps the existing controller, and with it the pointer the mouse hot key may
    // hold.
    if (!appController_) appController_ = std::make_unique<AppController>(platform_);
}

void AppDelegate::applicationDidFinishLaunching() {
    firstRunCheck();
    // The mouse hot key is optional and not owned: it has to be set before this call to get its
    // delegate.
    if (mouseHotKey_) mouseHotKey_->setDelegate(appController_.get());
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    // The tap is stopped before the reply lets the application quit.
    if (mouseHotKey_) mouseHotKey_->killTap();
    return TerminateReply::Now;
}

// The visible-windows flag is ignored: the panel is shown either way, and false tells the caller
// that nothing is left to do.
bool AppDelegate::applicationShouldHandleReopen(bool) {
    showPreferencePanel();
    return false;
}

bool AppDelegate::hasAccessibilityAccess() {
    // Either answer is enough; the second is asked only when the first is no.
    return platform_.accessibility.apiEnabled() || platform_.accessibility.isProcessTrusted();
}

void AppDelegate::accessibilityCheck() {
    if (!hasAccessibilityAccess()) showPreferencePanel();
}

void AppDelegate::showPreferencePanel() {
    if (!preferenceController_)
        preferenceController_ =
            PreferencesWindowController::create(platform_, userDefaults_, defaultsController_,
                                                &notificationCenter_);
    // A window that cannot be loaded is tried again at the next request.
    if (preferenceController_) preferenceController_->displayWindow();
}

void AppDelegate::showPreferencePanelAction() { showPreferencePanel(); }

void AppDelegate::displayAboutPanel() { platform_.aboutPanel.orderFrontRegardless(); }

void AppDelegate::openCorvaneWebpage() { platform_.workspace.openURL(kHomePage); }

// Without access the flag ends up false, so the panel appears again at the next launch. With
// access it stays true, and later launches return at the first line.
void AppDelegate::firstRunCheck() {
    if (userDefaults_.boolForKey(HKFirstRunKey)) return;
    userDefaults_.setBool(HKFirstRunKey, true);
    // Until a launch with access, every launch counts as the first.
    if (!hasAccessibilityAccess()) userDefaults_.setBool(HKFirstRunKey, false);
    showPreferencePanel();
}

// Shared ownership lets menu items keep the target after the delegate is gone.
std::shared_ptr<MenuTarget> AppDelegate::menuTarget() { return menuTarget_; }

}  // namespace tarnlow
