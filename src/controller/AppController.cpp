/*
 * Keeps a mirror of the front application's menus and pops it up at the pointer on the hot key,
 * the mouse button or a command from outside. An application change starts a wait, after which the
 * mirror is rebuilt and its fonts are set; a trigger that comes earlier tries to do that work at
 * once. poppedUp_ ties these paths together: while a menu is open, a switch step that falls due is
 * put off until popUp() has seen the menu close. Settings are read when a mirror is made and again
 * through observers, and go on to the mirror, the trigger and the status item.
 */
#include "controller/AppController.h"

#include <array>
#include <utility>

#include "settings/SettingsKeys.h"
#include "controller/ControllerDelegate.h"
#include "controller/HKAppChangeNotifier.h"
#include "controller/MenuActionTarget.h"
#include "mirror/AppAccessibility.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/StatusBar.h"
#include "platform/Translation.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ShortcutDisplayText.h"
#include "search/MenuSearchProvider.h"

namespace tarnlow {

namespace {

// The wait between an application change and the first rebuild. If the menus are still empty then,
// kEmptyMenuWait follows, so the last read comes 0.65 + 1.8 = 2.45 after the change.
constexpr Clock::Duration kSwitchWait{0.65};
constexpr Clock::Duration kEmptyMenuWait{1.8};
constexpr const char* kOwnMenuTitle = "Tarnlow";

// observeValueForKeyPath() compares such paths with literal strings: prefix, key and literal must
// agree, or a change of the setting has no effect here.
std::string valuesPath(const char* key) { return std::string(DefaultsController::kValuesPrefix) + key; }

// A text shorter than the prefix does not match, since compare() then sees two strings of
// different length.
bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The stored flags and the hot key's are two separate sets of bits, so each is carried over by
// itself: kCommand with kShift gives kCmd | kShift. Flags outside these four are dropped, and 0
// stays 0.
std::uint32_t translateModifierFlags(std::uint32_t flags) {
    std::uint32_t bits = 0;
    if (flags & modifier::kCommand) bits |= hotkey::kCmd;
    if (flags & modifier::kShift) bits |= hotkey::kShift;
    if (flags & modifier::kOption) bits |= hotkey::kOption;
    if (flags & modifier::kControl) bits |= hotkey::kControl;
    return bits;
}

// Goes through hotKeyPressed() and not straight to the pop-up, so that a press while a menu is
// open is remembered.
void myHotKeyHandler(AppController* controller) {
    if (controller) controller->hotKeyPressed();
}

// self_ owns a pointer to this object. The callbacks given out below keep a weak reference to it
// and do nothing once it has expired.
AppController::AppController(Platform& platform)
    : platform_(platform), self_(std::make_shared<AppController*>(this)) {
    // Looked up once: the application's delegate must be in place before a controller is made, and
    // one set later is not noticed.
    appDelegate_ = dynamic_cast<ControllerDelegate*>(platform_.application.delegate());
    // Without the application delegate there are no settings to work with: stay inert.
    if (!appDelegate_) return;

    applicationTarget_ = std::make_shared<MenuActionTarget>();
    applicationTarget_->setHandler("terminate", [&app = platform_.application] { app.terminate(); });

    appChangeNotifier_ = std::make_unique<HKAppChangeNotifier>(platform_.eventManager,
                                                               appDelegate_->notificationCenter());
    // Without word of application changes the mirror could not follow the front application, so no
    // observers and no mirror are made, and state() stays Inert.
    if (!appChangeNotifier_->setupAppFrontSwitchedHandler()) return;

    // The observers come before the mirror: if the mirror cannot be made now, the next application
    // change calls handleAppChange(), which tries again.
    setupNotificationsToReceive();
    appDelegate_->accessibilityCheck();
    accessibilityCreation();
}

AppController::~AppController() {
    // First of all, so that a callback that runs while the rest is taken down finds its weak
    // reference expired.
    self_.reset();
    // The application was given a bare pointer to search_, which goes away with this object.
    if (search_) platform_.application.setPopUpSearchProvider(nullptr);
    switchTimer_.reset();
    myHotKeyRef_.reset();
    if (statusItem_) removeStatusItem();
    if (applicationTarget_) applicationTarget_->clear();
}

// Inert means that the constructor stopped before the observers were registered. WaitingForMirror
// means that they are there but the mirror is not.
AppController::State AppController::state() const {
    if (!observing_) return State::Inert;
    return appUIElementInfo_ ? State::Running : State::WaitingForMirror;
}

void AppController::accessibilityCreation() {
    // The search provider was built on a reference to the mirror, so it is withdrawn from the
    // application and destroyed before the mirror is replaced.
    if (search_) {
        platform_.application.setPopUpSearchProvider(nullptr);
        search_.reset();
    }
    appUIElementInfo_ = AppAccessibility::initWithFocusedApp(platform_.accessibility,
                                                             platform_.workspace, platform_.log);
    // Without a mirror the status item and the hot key are not set up here either; a later call
    // that gets one does it all.
    if (!appUIElementInfo_) return;
    search_ = std::make_unique<MenuSearchProvider>(*appUIElementInfo_, appDelegate_->userDefaults(),
                                                   platform_.searchHistoryStorage, platform_.log);
    platform_.application.setPopUpSearchProvider(search_.get());
    setupStatusItem();
    // The settings come before the first rebuild, which needs the mirror's options, and before
    // applyMenuFont(), which needs the font size.
    loadDefaults();
    updateAtInit();
}

double AppController::menuFontPointSize() const {
    // A size cut to a negative value is no size at all: ask for the standard one.
    return fontSizeSmall_ > 0 ? static_cast<double>(fontSizeSmall_) : 0.0;
}

Font AppController::menuFont() { return platform_.fonts.menuBarFontOfSize(menuFontPointSize()); }

void AppController::applyMenuFont() {
    if (!appUIElementInfo_) return;
    if (auto menu = appUIElementInfo_->menu()) menu->setFont(menuFont());
}

void AppController::updateAtInit() {
    if (!appUIElementInfo_) return;
    rebuildMirror();
    applyMenuFont();
}

// Counts whatever stands in the menu, separators and the program's own menu included;
// showsApplicationMenus() is the stricter test.
bool AppController::menuCheck() const {
    if (!appUIElementInfo_) return false;
    auto menu = appUIElementInfo_->menu();
    return menu && menu->numberOfItems() > 0;
}

// With a process identifier of 0 or less the answer is no, so two zeros are not taken for a match.
bool AppController::frontIsOwnWindow() {
    // Asked at every switch: the window's process alone, never the application that has just
    // come to the front (its first answer may take a tenth of a second, or a time limit).
    return platform_.processIdentifier > 0 &&
           platform_.workspace.frontmostProcessIdentifier() == platform_.processIdentifier;
}

// With one of the program's own windows in front the mirror keeps the menus it has, instead of
// reading this program's.
void AppController::rebuildMirror() {
    if (appUIElementInfo_ && !frontIsOwnWindow()) appUIElementInfo_->update();
}

// Each change starts the wait over: going from one application through a second to a third within
// 0.65 leads to one timed rebuild, for the third.
void AppController::handleAppChange(const Notification&) {
    if (!appUIElementInfo_) {
        platform_.log.warning("No Accessibility object created, trying again!");
        accessibilityCreation();
    }
    // The rebuilds read whatever is in front when they run: the waits of an earlier switch
    // have nothing left to wait for.
    switchTimer_.reset();
    stepAfterPopUp_ = SwitchStep::None;
    // Coming to one of the program's own windows ends the earlier wait and starts no new one.
    if (!appUIElementInfo_ || frontIsOwnWindow()) return;
    // Its first answers (a new application makes its accessible objects then) come before a
    // pop-up's, on a thread of the platform's.
    platform_.workspace.prepareFrontmostApplication();
    startSwitchWait(kSwitchWait, SwitchStep::SwitchWaitEnded);
}

// A set switchTimer_ is also the sign that a switch is waiting. The callback therefore clears it
// before the step runs: the step may start the next wait, which a reset afterwards would cancel.
void AppController::startSwitchWait(Clock::Duration wait, SwitchStep step) {
    std::weak_ptr<AppController*> weak = self_;
    switchTimer_ = platform_.clock.startTimer(wait, [weak, step] {
        if (auto self = weak.lock()) {
            (*self)->switchTimer_.reset();
            (*self)->runSwitchStep(step);
        }
    });
}

// The end of the first wait rebuilds the mirror and finishes if it has menus. If it has none, one
// longer wait follows, and its end finishes with whatever is there, so an application without
// menus does not keep the timer going.
void AppController::runSwitchStep(SwitchStep step) {
    // The open pop-up shows the mirror's menus: they are not rebuilt under it.
    if (poppedUp_) {
        // A later step replaces an earlier one; popUp() runs the one kept here after the menu has
        // closed.
        stepAfterPopUp_ = step;
        return;
    }
    switch (step) {
        // What popUp() passes when nothing was put off.
        case SwitchStep::None:
            return;
        case SwitchStep::SwitchWaitEnded:
            rebuildMirror();
            if (!menuCheck()) {
                startSwitchWait(kEmptyMenuWait, SwitchStep::EmptyMenuWaitEnded);
                return;
            }
            break;
        case SwitchStep::EmptyMenuWaitEnded:
            rebuildMirror();
            if (appUIElementInfo_ &&
                appUIElementInfo_->focusedAppName() == std::optional<std::string>("Firefox"))
                rebuildMirror();
            break;
    }
    finishSwitch();
}

void AppController::finishSwitch() {
    boldenAppTitleMenu();
    applyMenuFont();
}

// Does at once what the waiting switch would do later, for a trigger that comes before the wait
// has ended. True means that the mirror was just rebuilt and finished. False means that no switch
// waits, or that its menus are still empty and the timer runs on.
bool AppController::serveWaitingSwitch() {
    if (!switchTimer_) return false;
    rebuildMirror();
    // Without menus yet, the wait goes on: the application may still be making them.
    if (!menuCheck()) return false;
    switchTimer_.reset();
    finishSwitch();
    return true;
}

// The item is found by its title, so nothing changes when no item is called exactly what the
// application is.
void AppController::boldenAppTitleMenu() {
    if (!appUIElementInfo_) return;
    auto name = appUIElementInfo_->focusedAppName();
    auto menu = appUIElementInfo_->menu();
    if (!name || !menu) return;
    auto item = menu->itemWithTitle(*name);
    if (!item) return;
    // Derived from the menu font in its present size, which is why a new font size goes through
    // finishSwitch() again.
    const Font bold = platform_.fonts.boldFontOf(menuFont());
    // The title text stays the application's name, read afresh.
    if (auto again = appUIElementInfo_->focusedAppName()) item->setTitle(*again);
    item->setTitleFont(bold);
}

// A missing name and an empty one are treated alike: there is no application to speak of.
std::string AppController::noMenusText(const std::optional<std::string>& applicationName) {
    if (!applicationName || applicationName->empty())
        return translate("AppController", "No window is in front");
    return withArguments(translate("AppController", "%1 offers no menus"), {*applicationName});
}

bool AppController::showsApplicationMenus() const {
    auto menu = appUIElementInfo_ ? appUIElementInfo_->menu() : nullptr;
    if (!menu) return false;
    // What an earlier opening appended (the separator and the program's own menu) is no menu
    // of the application's.
    const auto& own = appUIElementInfo_->auxiliaryMenu();
    for (const auto& item : menu->items()) {
        // The note of an earlier opening is passed over too; counted as a menu, it would keep
        // itself from being renewed.
        if (item->isSeparatorItem() || item == noMenusNote_) continue;
        // The program's own menu is told by identity and not by title, so an application's menu of
        // the same name still counts.
        if (own && item->submenu() == own) continue;
        return true;
    }
    return false;
}

// Puts a disabled line at the top that says why there are no menus. The mirror is used unchecked
// here: the caller has made sure that there is one.
void AppController::addNoMenusNote() {
    auto menu = appUIElementInfo_->menu();
    // With the application's menus switched off in the settings their absence needs no
    // explanation.
    if (!menu || !showApplicationMenu_ || showsApplicationMenus()) return;
    // The menu may still hold the note of an earlier opening, and would otherwise show two.
    menu->removeItem(noMenusNote_);
    const auto name = appUIElementInfo_->focusedAppName();
    // An application that left the read unanswered may well have menus.
    const bool silent = appUIElementInfo_->menuBarLeftIncomplete() && name && !name->empty();
    // A window whose application is not on the accessibility bus at all (a GTK 2 or Java
    // program without its bridge) may well have menus: it does not show them.
    const bool unseen = !silent && name && !name->empty() && !appUIElementInfo_->applicationElement();
    // The general text stands when neither case holds. silent and unseen exclude each other, so at
    // most one of them replaces it, and both need a name to put in.
    std::string note = noMenusText(name);
    if (silent) note = withArguments(translate("AppController", "%1 does not answer"), {*name});
    if (unseen)
        note = withArguments(translate("AppController", "%1 does not show its menus to accessibility tools"), {*name});
    noMenusNote_ = MenuItem::create(note, {}, "");
    noMenusNote_->setEnabled(false);
    menu->insertItem(noMenusNote_, 0);
}

// popUpMenu() comes back when the menu has closed, so the lines after it deal with what happened
// while it was open. A second call meanwhile is turned away by poppedUp_.
void AppController::popUp(const std::shared_ptr<Menu>& menu) {
    if (!menu || poppedUp_) return;
    poppedUp_ = true;
    platform_.application.popUpMenu(menu, platform_.application.mouseLocation());
    poppedUp_ = false;
    // Taken out before it runs, so that it runs once and the field is free for the next pop-up.
    const SwitchStep step = std::exchange(stepAfterPopUp_, SwitchStep::None);
    // The put-off step goes before the remembered trigger: the menu that opens again then shows
    // the rebuilt mirror.
    runSwitchStep(step);
    if (std::exchange(triggerAfterPopUp_, false)) popUpMenuAtMouseLocation();
}

// Several presses while a menu is open set the same flag, so the menu opens again once.
void AppController::hotKeyPressed() {
    if (poppedUp_) {
        triggerAfterPopUp_ = true;
        return;
    }
    popUpMenuAtMouseLocation();
}

// While a menu is open this does nothing and remembers nothing; hotKeyPressed() and mouseHotKey()
// make their note before they would get here.
void AppController::popUpMenuAtMouseLocation() {
    if (!appUIElementInfo_ || poppedUp_) return;
    // Over the program's own windows its own menu comes up by itself, whether or not the settings
    // add it to the application's menus.
    if (frontIsOwnWindow()) {
        popUp(addTarnlowMenuToMenu());
        return;
    }
    // (A waiting switch rebuilds here anyway.)
    const bool switchWaiting = switchPending();
    // A false result has two causes, which switchWaiting tells apart. If a switch waits, the
    // mirror was rebuilt a moment ago and came out empty, so lacking menus are no reason to read
    // it again.
    if (!serveWaitingSwitch()) {
        // These applications have their menus read again at each such pop-up. The names must match
        // in full, while the test further down takes any name that begins with "FileMaker", such
        // as "FileMaker Pro".
        static const std::array<const char*, 4> exact = {"Photoshop", "Firefox", "Camino",
                                                         "Thunderbird"};
        bool rebuild = false;
        for (const char* candidate : exact) {
            if (appUIElementInfo_->focusedAppName() == std::optional<std::string>(candidate)) {
                rebuild = true;
                break;
            }
        }
        if (!rebuild) {
            auto name = appUIElementInfo_->focusedAppName();
            rebuild = name && beginsWith(*name, "FileMaker");
        }
        // No answer is final: a menu bar its application left unanswered, or that showed no
        // menus, is asked again; the application may answer, or have its menus, now (one that
        // still does not answer is refused at once).
        if (rebuild || appUIElementInfo_->menuBarLeftIncomplete() ||
            (!switchWaiting && showApplicationMenu_ && !showsApplicationMenus()))
            rebuildMirror();
    }
    // Comes after the last rebuild, since the note depends on what the mirror holds now.
    addNoMenusNote();
    popUp(appUIElementInfo_->menu());
}

// Settings reactions.

void AppController::setupNotificationsToReceive() {
    // observing_ keeps a second call from registering each observer twice, and is also what
    // state() goes by.
    if (!appDelegate_ || observing_) return;
    observing_ = true;
    std::weak_ptr<AppController*> weak = self_;
    appDelegate_->notificationCenter().addObserver(
        HKAppChangedNotification, appChangeNotifier_.get(), [weak](const Notification& n) {
            if (auto self = weak.lock()) (*self)->handleAppChange(n);
        });
    // A key added here needs its branch in observeValueForKeyPath() and a higher count in the
    // type. A count above the number of keys would leave a null pointer at the end, which
    // valuesPath() cannot take.
    static const std::array<const char*, 12> watched = {
        HKEnableHotKeyKey,       HKTriggerKey,           HKFoldAlternateKey,
        HKShowKeyEquivalentsKey, HKShowAppleMenuKey,     HKShowTarnlowMenuKey,
        HKShowStatusBarIconKey,  HKFontSizeSmallKey,     HKTitleFontSizeSmallKey,
        HKShowApplicationMenuKey, HKEnableMouseButtonKey, HKMouseButtonKey};
    for (const char* key : watched)
        appDelegate_->defaultsController().addObserver(valuesPath(key), [weak](const std::string& path) {
            if (auto self = weak.lock()) (*self)->observeValueForKeyPath(path);
        });
}

// The number is cut to 32 bits and then to 8, so 127 is the largest size that comes through
// unchanged. 200 becomes -56, for which menuFontPointSize() asks for the standard size, and 300
// becomes 44.
std::int8_t AppController::readFontSize(const char* key) const {
    const auto value = static_cast<std::int32_t>(appDelegate_->userDefaults().integerForKey(key));
    return static_cast<std::int8_t>(value);
}

std::string AppController::appURL() const { return platform_.programAddress; }

// Runs after each successful making of a mirror, because a new mirror has none of these settings
// yet.
void AppController::loadDefaults() {
    if (!appDelegate_) return;
    auto& defaults = appDelegate_->userDefaults();

    enableHotkey_ = defaults.boolForKey(HKEnableHotKeyKey);
    if (enableHotkey_) installCarbonHotKeyHandler();
    applyFoldAlternate();
    applyKeyEquivalents();
    applyShowAppleMenu();
    fontSizeSmall_ = readFontSize(HKFontSizeSmallKey);
    titleFontSizeSmall_ = readFontSize(HKTitleFontSizeSmallKey);
    // The login entry is brought in line with the setting at this point. Its key is not among the
    // watched ones, so a later change is not acted on by this class.
    PreferencesWindowController::setStartAtLogin(platform_.loginItems, appURL(),
                                                 defaults.boolForKey(HKLaunchOnLoginKey));
    applyShowApplicationMenu();
    applyShowTarnlowMenu();
    applyEnableMouseButton();
}

void AppController::observeValueForKeyPath(const std::string& keyPath) {
    if (!appDelegate_) return;
    auto* mirror = appUIElementInfo_.get();

    if (keyPath == "values.EnableHotkey") installCarbonHotKeyHandler();
    if (keyPath == "values.NewTrigger") installCarbonHotKeyHandler();
    if (keyPath == "values.ShowStatusBarIcon") setupStatusItem();
    if (keyPath == "values.FoldAlternate") applyFoldAlternate();
    if (keyPath == "values.ShowKeyEquivalents") applyKeyEquivalents();
    if (keyPath == "values.ShowAppleMenu") {
        applyShowAppleMenu();
        // applyShowAppleMenu() sets the option and leaves the menus as they were read. If one of
        // the program's own windows is in front the rebuild is skipped, and the change waits for
        // the next one.
        if (mirror) rebuildMirror();
    }
    if (keyPath == "values.ShowTarnlowMenu") {
        applyShowTarnlowMenu();
        if (mirror) rebuildMirror();
    }
    if (keyPath == "values.FontSizeSmall") {
        fontSizeSmall_ = readFontSize(HKFontSizeSmallKey);
        // The menu read already takes the new size, the application's bold title too.
        if (mirror) finishSwitch();
    }
    if (keyPath == "values.TitleFontSizeSmall")
        titleFontSizeSmall_ = readFontSize(HKTitleFontSizeSmallKey);
    if (keyPath == "values.ShowApplicationMenu") applyShowApplicationMenu();
    if (keyPath == "values.EnableMouseButton") applyEnableMouseButton();
    if (keyPath == "values.MouseButton") applyMouseButton();
}

// Each reads its setting into the controller's copy and hands it on; none rebuilds.

void AppController::applyFoldAlternate() {
    foldAlternate_ = appDelegate_->userDefaults().boolForKey(HKFoldAlternateKey);
    if (appUIElementInfo_) appUIElementInfo_->setFoldAlternateItems(foldAlternate_);
}

void AppController::applyKeyEquivalents() {
    keyEquivalents_ = appDelegate_->userDefaults().boolForKey(HKShowKeyEquivalentsKey);
    if (appUIElementInfo_) appUIElementInfo_->setKeyEquivalents(keyEquivalents_);
}

void AppController::applyShowAppleMenu() {
    showAppleMenu_ = appDelegate_->userDefaults().boolForKey(HKShowAppleMenuKey);
    if (appUIElementInfo_) appUIElementInfo_->setShowAppleMenu(showAppleMenu_);
}

void AppController::applyShowApplicationMenu() {
    showApplicationMenu_ = appDelegate_->userDefaults().boolForKey(HKShowApplicationMenuKey);
    if (appUIElementInfo_) appUIElementInfo_->setShowApplicationMenu(showApplicationMenu_);
}

void AppController::applyShowTarnlowMenu() {
    showTarnlowMenu_ = appDelegate_->userDefaults().boolForKey(HKShowTarnlowMenuKey);
    if (appUIElementInfo_)
        appUIElementInfo_->setAuxiliaryMenu(showTarnlowMenu_ ? addTarnlowMenuToMenu() : nullptr);
}

void AppController::applyEnableMouseButton() {
    // Where no program may watch a mouse button the option is off; the stored setting stays.
    mouseButtonEnabled_ = appDelegate_->userDefaults().boolForKey(HKEnableMouseButtonKey) &&
                          platform_.eventTaps.watchesMouseButtons();
    // The button is set before the tap, so that the tap starts out with the right one.
    applyMouseButton();
    // There may be no trigger: MainInterface takes it away from the delegate when it closes down.
    if (auto* trigger = appDelegate_->mouseHotKey()) {
        if (mouseButtonEnabled_)
            trigger->setupMouseUpEventTap();
        else
            trigger->killTap();
    }
}

void AppController::applyMouseButton() {
    platform_.eventTaps.setTriggerButton(appDelegate_->userDefaults().unsignedIntegerForKey(HKMouseButtonKey));
}

// Keyboard hot key.

void AppController::installCarbonHotKeyHandler() {
    if (!appDelegate_) return;
    auto& defaults = appDelegate_->userDefaults();
    const bool enabled = defaults.boolForKey(HKEnableHotKeyKey);
    // The old combination is given back before the new one is grabbed.
    myHotKeyRef_.reset();
    // A hot key that is switched off counts as not refused, which also takes back an earlier
    // report of a refusal.
    if (!enabled) return reportHotKey(false);
    const auto modifiers = static_cast<std::int64_t>(defaults.integerForKey(HKTriggerModifiersKey));
    const auto keyCode = static_cast<std::uint32_t>(defaults.unsignedIntegerForKey(HKTriggerCharacterKey));
    std::weak_ptr<AppController*> weak = self_;
    // A refused combination leaves no hot key; the log and the preferences say so.
    myHotKeyRef_ = platform_.eventManager.grabHotKey(
        keyCode, translateModifierFlags(static_cast<std::uint32_t>(modifiers)), [weak] {
            if (auto self = weak.lock()) myHotKeyHandler(*self);
        });
    const KeyCombo combination{static_cast<std::uint64_t>(modifiers),
                               static_cast<std::int64_t>(defaults.integerForKey(HKTriggerCharacterKey))};
    // A grab that fails for an empty combination is no refusal: there was no shortcut to be had,
    // and nothing is logged.
    const bool refused = !myHotKeyRef_ && !combination.isEmpty();
    const auto byHand = platform_.eventManager.hotKeyCommand();
    // Where the platform names a command, the user can still bind it by hand, so this is a warning
    // with advice. Without one it is an error.
    if (refused && byHand)
        platform_.log.warning("This desktop lets no program have a global shortcut: bind \"" + *byHand +
                              "\" to " + shortcutDisplayText(combination).value_or("?") +
                              " in its keyboard settings.");
    else if (refused)
        platform_.log.error("The shortcut " + shortcutDisplayText(combination).value_or("?") +
                            " cannot be had: another program holds it, or no key gives it.");
    // Sent after a success too, so that listeners can drop an earlier refusal.
    reportHotKey(refused);
}

void AppController::reportHotKey(bool refused) {
    appDelegate_->notificationCenter().post(
        Notification{PreferencesWindowController::kHotKeyStatusNotification, this,
                     UserInfo{{"Refused", refused ? 1 : 0}}});
}

// Mouse-button trigger.

void AppController::mouseHotKey(WNMouseHotKey&, std::uint64_t mouseButtonActioned) {
    // mouseButtonEnabled_ already joins the setting with what the platform allows; the button
    // itself is compared with the stored one at each click.
    if (!mouseButtonEnabled_ || !appDelegate_) return;
    if (appDelegate_->userDefaults().unsignedIntegerForKey(HKMouseButtonKey) != mouseButtonActioned)
        return;
    // A click on the open pop-up is the menu's; one elsewhere closes it and opens it here.
    if (poppedUp_) {
        if (!platform_.application.isMouseOverPopUpMenu()) triggerAfterPopUp_ = true;
        return;
    }
    popUpMenuAtMouseLocation();
}

// Status-bar item and the program's own menus.

void AppController::setupStatusItem() {
    // Brings the status item in line with the setting and can be called repeatedly: an item that
    // is there is not made twice, and hiding a missing one does nothing.
    if (!appDelegate_) return;
    const bool show = appDelegate_->userDefaults().boolForKey(HKShowStatusBarIconKey);
    if (statusItem_) {
        if (!show) removeStatusItem();
        return;
    }
    if (!show) return;
    statusItem_ = platform_.statusBar.statusItemWithLength(kVariableStatusItemLength);
    // Without an item the program goes on; the next change of the setting tries again.
    if (!statusItem_) return;
    statusItem_->setHighlightMode(true);
    statusItem_->setMenu(statusItemMenu());
    // A picture that is not found gives an empty image, and the item stays.
    auto image = [this](const char* name) -> std::optional<Image> {
        auto path = platform_.resources.pathForResource(name, "png");
        if (!path) return std::nullopt;
        return platform_.resources.imageWithContentsOfFile(*path);
    };
    statusItem_->setImage(image("TarnlowMenuBarIcon"));
    statusItem_->setAlternateImage(image("TarnlowMenuBarInverseIcon"));
}

void AppController::removeStatusItem() {
    if (!statusItem_) return;
    // The bar needs the item to take it off, so the reference is dropped afterwards.
    platform_.statusBar.removeStatusItem(statusItem_);
    statusItem_.reset();
}

namespace {
// Both of the program's menus are filled here and so offer the same entries. The action names must
// match handlers of their targets: "terminate" is the one the constructor sets on
// applicationTarget_.
void addOwnItems(Menu& menu, const std::shared_ptr<MenuTarget>& delegateTarget,
                 const std::shared_ptr<MenuTarget>& applicationTarget) {
    auto add = [&](std::string title, const std::shared_ptr<MenuTarget>& target, const char* action) {
        auto item = MenuItem::create(std::move(title), {}, "");
        item->setTarget(target);
        item->setAction(action);
        menu.addItem(item);
    };
    add(translate("AppController", "About Tarnlow..."), delegateTarget, "displayAboutPanel");
    add(translate("AppController", "Preferences..."), delegateTarget, "showPreferencePanel");
    add(translate("AppController", "Quit"), applicationTarget, "terminate");
}
}  // namespace

std::shared_ptr<Menu> AppController::statusItemMenu() {
    auto menu = Menu::create(kOwnMenuTitle);
    menu->setAutoenablesItems(true);
    addOwnItems(*menu, appDelegate_ ? appDelegate_->menuTarget() : nullptr, applicationTarget_);
    return menu;
}

// Builds a new menu at each call and adds it to nothing itself: the mirror gets it as its
// auxiliary menu, or popUp() shows it alone.
std::shared_ptr<Menu> AppController::addTarnlowMenuToMenu() {
    auto menu = Menu::create(kOwnMenuTitle);
    addOwnItems(*menu, appDelegate_ ? appDelegate_->menuTarget() : nullptr, applicationTarget_);
    return menu;
}

}  // namespace tarnlow
