#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/PreferencesWindow.h"
#include "platform/ShortcutRecorder.h"
#include "preferences/HKMouseButtonIdentifier.h"

namespace tarnlow {

class DefaultsController;
class LoginItems;
class NotificationCenter;
struct Notification;
class UserDefaults;
struct Platform;

// The preferences window's owner: its panes, the trigger settings, launch at login and the
// accessibility alert.
class PreferencesWindowController : public PreferencesWindowOwner {
public:
    static constexpr const char* kInterfaceName = "HKPreferences";
    static constexpr long kGeneralOptionsTag = 100;
    static constexpr long kHotKeyTag = 200;
    static constexpr long kAboutTag = 400;
    // Posted by the installer of the hot key after every installation, "Refused" 1 when the
    // combination could not be had (another program holds it), else 0.
    static constexpr const char* kHotKeyStatusNotification = "HKHotKeyStatus";

    // Loads the window from "HKPreferences"; null when it cannot be loaded. With a
    // notification center the window notes a hot key that could not be had.
    static std::unique_ptr<PreferencesWindowController> create(
        Platform& platform, UserDefaults& defaults, DefaultsController& bindings,
        NotificationCenter* notifications = nullptr);
    ~PreferencesWindowController() override;
    PreferencesWindowController(const PreferencesWindowController&) = delete;
    PreferencesWindowController& operator=(const PreferencesWindowController&) = delete;

    void displayWindow();
    void selectPreferencesForItem(const ToolbarItem& item, bool animate);
    void selectPreferences(PreferencesPane pane, bool animate);
    std::vector<std::string> toolbarSelectableItemIdentifiers() const;
    void accessibilityCheck();
    void alertDidEnd(int returnCode);
    std::string appURL() const;

    // Trigger settings.
    RecorderValue hotKeyRecorderValue() const;
    void shortcutRecorderDidChange(ShortcutRecorder& recorder, const KeyCombo& combination);
    // Whether the combination is taken: never.
    bool shortcutRecorderIsKeyCodeTaken(ShortcutRecorder& recorder, std::int64_t keyCode,
                                        std::uint64_t flags, std::string* reason);
    void writeNewMouseButton(std::uint64_t button);

    // Launch at login: puts the program's own entry into the user's login items, or takes it
    // out, so that the list matches the flag.
    static void setStartAtLogin(LoginItems& loginItems, const std::string& address, bool enabled);

    // What the window sends.
    void changePreferencePane(const ToolbarItem& item) override;
    void windowWillClose() override;
    void startAtLogin() override;
    void resetButton() override;
    void quitWickerly() override;
    void fadeOutWindow() override;
    void mouseButtonChanged() override;
    void openFacebookWebpage() override;
    void openTwitterWebpage() override;
    void openDrossmereWebpage() override;

    PreferencesWindow& window() { return *window_; }
    HKMouseButtonIdentifier& mouseButtonIdentifier() { return *mouseButtonIdentifier_; }
    bool isAlertShowing() const { return alertShowing_; }

    // The web pages of the link actions.
    static constexpr const char* kFacebookPage = "https://tarnlow.example/facebook";
    static constexpr const char* kTwitterPage = "https://tarnlow.example/twitter";
    static constexpr const char* kDrossmerePage = "https://tarnlow.example/drossmere";

private:
    PreferencesWindowController(Platform& platform, UserDefaults& defaults,
                                DefaultsController& bindings);
    void reloadHotKeyRecorder();
    void showSettingsNotice();
    void showHotKeyStatus(const std::optional<Notification>& status);

    Platform& platform_;
    UserDefaults& defaults_;
    DefaultsController& bindings_;
    std::unique_ptr<HKMouseButtonIdentifier> mouseButtonIdentifier_;
    std::unique_ptr<PreferencesWindow> window_;
    bool alertShowing_ = false;
    bool settingsNoticeGiven_ = false;
    NotificationCenter* notifications_ = nullptr;
    // Observers hold this weakly: the controller may go before the notification center.
    std::shared_ptr<PreferencesWindowController*> self_;
};

}  // namespace tarnlow
