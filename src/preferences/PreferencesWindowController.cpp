/*
 * Connects the preferences window to the stored settings, the login items and the accessibility
 * check. create() loads the window and wires the recorder's call-backs and the hot-key status
 * observer; displayWindow() then fills the controls from the settings and starts the mouse-button
 * capture, which windowWillClose() ends. Changes travel the other way: the recorder and the
 * mouse-button control call back into the controller, which writes the settings. The hot key's
 * outcome returns as a notification and appears as a message in the window.
 */
#include "preferences/PreferencesWindowController.h"

#include <algorithm>

#include "settings/SettingsKeys.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/EventManager.h"
#include "platform/EventTaps.h"
#include "platform/LoginItems.h"
#include "platform/NotificationCenter.h"
#include "platform/Translation.h"
#include "platform/Platform.h"
#include "platform/SettingsStorage.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace tarnlow {

std::unique_ptr<PreferencesWindowController> PreferencesWindowController::create(
    Platform& platform, UserDefaults& defaults, DefaultsController& bindings,
    NotificationCenter* notifications) {
    std::unique_ptr<PreferencesWindowController> controller(
        new PreferencesWindowController(platform, defaults, bindings));
    // The constructor has already made the mouse-button control, because the window receives a
    // reference to it here.
    controller->window_ = platform.preferencesWindowLoader.loadWindow(
        kInterfaceName, *controller, bindings, *controller->mouseButtonIdentifier_);
    // Leaving here destroys the half-built controller; the observer has not been added yet, so
    // nothing else refers to it.
    if (!controller->window_) return nullptr;
    controller->window_->setCanJoinAllSpaces();
    auto& recorder = controller->window_->hotKeyRecorder();
    auto* self = controller.get();
    recorder.setChangeCallback(
        [self](ShortcutRecorder& r, const KeyCombo& c) { self->shortcutRecorderDidChange(r, c); });
    recorder.setValidationCallback(
        [self](ShortcutRecorder& r, std::int64_t code, std::uint64_t flags, std::string* reason) {
            return self->shortcutRecorderIsKeyCodeTaken(r, code, flags, reason);
        });
    if (!platform.eventTaps.watchesMouseButtons())
        controller->window_->setMouseButtonProblem(translate(
            "PreferencesWindowController",
            "This desktop lets no program watch a mouse button: the menu pops up with the shortcut "
            "alone here."));
    controller->notifications_ = notifications;
    // self_ is the lasting owner of this cell, so once the controller is destroyed lock() in the
    // observer gives null and the notification is ignored.
    controller->self_ = std::make_shared<PreferencesWindowController*>(self);
    if (notifications) {
        std::weak_ptr<PreferencesWindowController*> weak = controller->self_;
        notifications->addObserver(kHotKeyStatusNotification, nullptr, [weak](const Notification& n) {
            if (auto alive = weak.lock()) (*alive)->showHotKeyStatus(n);
        });
        // The observer hears only later postings, so a refusal posted before this window was made
        // is fetched here. With nothing to report, the message is cleared.
        self->showHotKeyStatus(notifications->lastPosted(kHotKeyStatusNotification));
    }
    return controller;
}

PreferencesWindowController::PreferencesWindowController(Platform& platform, UserDefaults& defaults,
                                                         DefaultsController& bindings)
    : platform_(platform),
      defaults_(defaults),
      bindings_(bindings),
      mouseButtonIdentifier_(
          std::make_unique<HKMouseButtonIdentifier>(platform.eventTaps, platform.processControl)) {
    // Capturing this is sound because the controller owns the control and cannot be copied.
    mouseButtonIdentifier_->setAction([this](HKMouseButtonIdentifier&) { mouseButtonChanged(); });
}

PreferencesWindowController::~PreferencesWindowController() {
    // The window goes first: it refers to the mouse-button control.
    window_.reset();
}

void PreferencesWindowController::displayWindow() {
    // Every showing starts on the trigger pane, and the toolbar marks that pane's item.
    auto items = window_->toolbarItems();
    auto shown = std::find_if(items.begin(), items.end(),
                              [](const ToolbarItem& item) { return item.tag == kHotKeyTag; });
    // Without an item tagged 200 the first item is marked; with an empty toolbar nothing is, and
    // the check below keeps end() from being dereferenced.
    if (shown == items.end()) shown = items.begin();
    if (shown != items.end()) window_->setSelectedToolbarItem(shown->identifier);
    selectPreferences(PreferencesPane::HotKey, false);
    // Read afresh at each showing, so a change made while the window was closed appears.
    mouseButtonIdentifier_->setButtonNumber(defaults_.unsignedIntegerForKey(HKMouseButtonKey));
    mouseButtonIdentifier_->setupTap();
    reloadHotKeyRecorder();
    showSettingsNotice();
    window_->orderFrontRegardless();
    // Comes after the window is ordered front, since the alert is a sheet on that window.
    accessibilityCheck();
    platform_.application.activateIgnoringOtherApps();
}

void PreferencesWindowController::changePreferencePane(const ToolbarItem& item) {
    selectPreferencesForItem(item, true);
}

void PreferencesWindowController::selectPreferencesForItem(const ToolbarItem& item, bool animate) {
    PreferencesPane pane = PreferencesPane::HotKey;
    switch (item.tag) {
        case kGeneralOptionsTag: pane = PreferencesPane::GeneralOptions; break;
        // The pane is already HotKey from the initial value; this case differs from the default in
        // that it reloads the recorder from the settings.
        case kHotKeyTag: reloadHotKeyRecorder(); break;
        case kAboutTag: pane = PreferencesPane::About; break;
        default: break;
    }
    // The window keeps its own title, "Tarnlow Preferences", whichever pane shows.
    selectPreferences(pane, animate);
}

// Swaps the content for one pane and fits the window's height to it. The sizes are read first,
// before the content is removed and the frame changes.
void PreferencesWindowController::selectPreferences(PreferencesPane pane, bool animate) {
    const Rect content = window_->contentViewFrame();
    const Rect paneFrame = window_->paneFrame(pane);
    // Positive when the window must grow. With the simulated 78 of chrome, a frame at y 300 and
    // 400 high has 322 of content; a pane 222 high gives -100, so the frame becomes y 400 and
    // height 300, and the top edge stays at 700.
    const double change = paneFrame.height - content.height;
    const Rect frame = window_->frame();
    window_->removeContentSubviews();
    // The top edge stays: the window grows or shrinks downwards.
    window_->setFrame(Rect{frame.x, frame.y - change, frame.width, frame.height + change}, true,
                      animate);
    // The pane takes the content's width, which the frame change left alone, and keeps its own
    // height.
    window_->setPaneSize(pane, Size{content.width, paneFrame.height});
    window_->addPaneToContentView(pane);
}

std::vector<std::string> PreferencesWindowController::toolbarSelectableItemIdentifiers() const {
    std::vector<std::string> ids;
    for (const auto& item : window_->toolbarItems()) ids.push_back(item.identifier);
    return ids;
}

// Ends the capture that displayWindow() started; the next showing creates a new tap.
void PreferencesWindowController::windowWillClose() { mouseButtonIdentifier_->disableAndReleaseTap(); }

void PreferencesWindowController::fadeOutWindow() { window_->close(); }

void PreferencesWindowController::quitWickerly() { platform_.application.terminate(); }

void PreferencesWindowController::accessibilityCheck() {
    auto& ax = platform_.accessibility;
    // Either answer is enough to go on without the alert.
    if (ax.apiEnabled() || ax.isProcessTrusted()) return;
    // One alert on the window at a time.
    if (alertShowing_) return;
    // Set before the sheet begins: if the answer came at once, alertDidEnd() would clear the flag,
    // and setting it afterwards would block later alerts.
    alertShowing_ = true;
    AlertSpec alert{0,
                    translate("PreferencesWindowController",
                              "Tarnlow requires that the desktop's accessibility support (AT-SPI) be "
                              "enabled so that it can replicate an app's menu."),
                    translate("PreferencesWindowController",
                              "Would you like to open the accessibility settings so that you can turn on "
                              "\"Assistive technologies\"? (Please relaunch Tarnlow after turning on this "
                              "setting)"),
                    translate("PreferencesWindowController", "Sure, Open Accessibility Settings"),
                    translate("PreferencesWindowController", "Nah, Quit Tarnlow")};
    window_->beginAlertSheet(alert, [this](int code) { alertDidEnd(code); });
}

// Any other return code just clears the flag, so the next showing of the window can ask again.
void PreferencesWindowController::alertDidEnd(int returnCode) {
    alertShowing_ = false;
    if (returnCode == kAlertFirstButtonReturn) {
        // Without a settings application to open, the program keeps running.
        if (platform_.workspace.openAccessibilitySettings()) platform_.application.terminate();
    } else if (returnCode == kAlertSecondButtonReturn) {
        platform_.application.terminate();
    }
}

void PreferencesWindowController::openFacebookWebpage() { platform_.workspace.openURL(kFacebookPage); }
void PreferencesWindowController::openTwitterWebpage() { platform_.workspace.openURL(kTwitterPage); }
void PreferencesWindowController::openDrossmereWebpage() {
    platform_.workspace.openURL(kDrossmerePage);
}

std::string PreferencesWindowController::appURL() const { return platform_.programAddress; }

// Trigger settings.

RecorderValue PreferencesWindowController::hotKeyRecorderValue() const {
    RecorderValue value;
    // shortcutRecorderDidChange() stores the signed code as unsigned, so -1 is kept as the largest
    // value; this cast turns it back into -1, which the simulated recorder takes as no
    // combination.
    value.keyCode = static_cast<std::int64_t>(defaults_.unsignedIntegerForKey(HKTriggerCharacterKey));
    value.modifierFlags = defaults_.unsignedIntegerForKey(HKTriggerModifiersKey);
    return value;
}

void PreferencesWindowController::reloadHotKeyRecorder() {
    // A recorder may answer setValue with its change call-back, as the simulated one does; the
    // trigger settings are then written again from the combination it kept.
    window_->hotKeyRecorder().setValue(hotKeyRecorderValue());
}

void PreferencesWindowController::showSettingsNotice() {
    // Said at the first showing of the run only: the user has read it.
    const std::string kept = settingsNoticeGiven_ ? std::string() : platform_.settingsStorage.damagedCopyPath();
    // Set even when there was no damaged copy, so the path is asked for once in this controller's
    // life. Later showings take the empty path below and clear the notice.
    settingsNoticeGiven_ = true;
    if (kept.empty()) return window_->setSettingsNotice(std::nullopt);
    window_->setSettingsNotice(withArguments(
        translate("PreferencesWindowController",
                  "The settings file was damaged: Tarnlow started with the default settings and kept "
                  "the damaged file as %1."),
        {kept}));
}

void PreferencesWindowController::showHotKeyStatus(const std::optional<Notification>& status) {
    // The count check comes first because at() throws when the key is missing. No status, no
    // "Refused" entry and a zero all mean not refused.
    const bool refused = status && status->userInfo.count("Refused") && status->userInfo.at("Refused");
    const auto shortcut = window_->hotKeyRecorder().displayText();
    const auto command = platform_.eventManager.hotKeyCommand();
    // A refusal with a command to run means the user must add the shortcut in the desktop's
    // settings; without a command, another program holds it. With no shortcut to name, or no
    // refusal, any earlier message is removed.
    if (refused && shortcut && command)
        window_->setHotKeyProblem(withArguments(
            translate("PreferencesWindowController",
                      "This desktop lets no program set a shortcut of its own. In the desktop's "
                      "keyboard settings, add a custom shortcut %1 that runs: %2"),
            {*shortcut, *command}));
    else if (refused && shortcut)
        window_->setHotKeyProblem(withArguments(
            translate("PreferencesWindowController", "Another program holds %1: choose another shortcut."),
            {*shortcut}));
    else
        window_->setHotKeyProblem(std::nullopt);
}

void PreferencesWindowController::shortcutRecorderDidChange(ShortcutRecorder& recorder,
                                                            const KeyCombo& combination) {
    // Flags and code are written even for a cleared recorder; the missing display text is what
    // removes HKTriggerKey below.
    defaults_.setObject(HKTriggerModifiersKey, std::uint64_t{combination.flags});
    defaults_.setObject(HKTriggerCharacterKey, static_cast<std::uint64_t>(combination.code));
    // Last: the controller watches this one and installs the hot key from the two above.
    if (auto text = recorder.displayText())
        defaults_.setObject(HKTriggerKey, *text);
    else
        defaults_.removeObject(HKTriggerKey);
}

// Accepts every combination, so the recorder never refuses on this account. A combination that
// cannot be had shows up later, through the status notification.
bool PreferencesWindowController::shortcutRecorderIsKeyCodeTaken(ShortcutRecorder&, std::int64_t,
                                                                 std::uint64_t, std::string*) {
    return false;
}

void PreferencesWindowController::mouseButtonChanged() {
    // Runs as the control's action after a click, when a button has been set; 0 stands in if there
    // is none.
    writeNewMouseButton(mouseButtonIdentifier_->buttonNumber().value_or(0));
}

void PreferencesWindowController::writeNewMouseButton(std::uint64_t button) {
    defaults_.setObject(HKMouseButtonKey, button);
}

void PreferencesWindowController::resetButton() {
    // Must come first: the reloads below read the settings it puts back.
    bindings_.revertToInitialValues();
    reloadHotKeyRecorder();
    // The one control not bound to its setting shows the default button again.
    mouseButtonIdentifier_->setButtonNumber(defaults_.unsignedIntegerForKey(HKMouseButtonKey));
    // Reads the launch box as it stands after the revert, so the login items and the stored flag
    // follow the restored state.
    startAtLogin();
}

// Launch at login.

void PreferencesWindowController::setStartAtLogin(LoginItems& loginItems, const std::string& address,
                                                  bool enabled) {
    // Without a list there is nothing to change, and the call ends quietly.
    auto list = loginItems.open();
    if (!list) return;
    auto snapshot = list->snapshot();
    std::optional<LoginItem> own;
    if (snapshot) {
        for (const auto& item : *snapshot) {
            auto resolved = list->resolve(item);
            // An entry that cannot be resolved has no address to compare, so it is passed over and
            // left in the list.
            if (!resolved) continue;
            if (*resolved == address) {
                own = item;
                break;
            }
        }
    }
    // The list changes only when it disagrees with the flag: enabling with an entry found, or
    // disabling with none, does nothing, so repeating a call does not pile up entries.
    if (enabled && !own) list->insertFirst(address);
    if (!enabled && own) list->remove(*own);
}

void PreferencesWindowController::startAtLogin() {
    // Read once, so the login list and the stored setting are given the same state.
    const bool enabled = window_->launchCheckBoxState();
    setStartAtLogin(platform_.loginItems, appURL(), enabled);
    defaults_.setBool(HKLaunchOnLoginKey, enabled);
}

}  // namespace tarnlow
