/*
 * Simulates the preferences window and the loader that makes it. Clicks and alert answers from a
 * test become calls on the owner and the bindings, while calls from the program are recorded for
 * the test to check. The loader keeps a plain pointer to the latest window, which the caller owns,
 * and the window clears that pointer when it is destroyed.
 */
#include "platform/sim/SimPreferencesWindow.h"

#include "platform/UserDefaults.h"

namespace tarnlow::sim {

SimPreferencesWindow::SimPreferencesWindow(SimPreferencesWindowLoader* loader,
                                           PreferencesWindowOwner& owner,
                                           DefaultsController& bindings,
                                           HKMouseButtonIdentifier& mouseButton, Rect frame,
                                           std::map<PreferencesPane, Size> paneSizes,
                                           std::vector<ToolbarItem> toolbar)
    : loader_(loader),
      owner_(owner),
      bindings_(bindings),
      mouseButton_(mouseButton),
      frame_(frame),
      paneSizes_(std::move(paneSizes)),
      toolbar_(std::move(toolbar)) {}

SimPreferencesWindow::~SimPreferencesWindow() {
    // Cleared only if it still points here; a window loaded later keeps its place. The loader must
    // outlive its windows, as it is read here.
    if (loader_ && loader_->window_ == this) loader_->window_ = nullptr;
}

Rect SimPreferencesWindow::contentViewFrame() const {
    return Rect{0, 0, frame_.width, frame_.height - kChromeHeight};
}

Rect SimPreferencesWindow::paneFrame(PreferencesPane pane) const {
    auto it = paneSizes_.find(pane);
    if (it == paneSizes_.end()) return Rect{};
    return Rect{0, 0, it->second.width, it->second.height};
}

void SimPreferencesWindow::setFrame(const Rect& frame, bool display, bool animate) {
    frameChanges.push_back({frame, display, animate});
    frame_ = frame;
}

void SimPreferencesWindow::orderFrontRegardless() {
    ++orderFrontCount;
    visible = true;
}

void SimPreferencesWindow::close() {
    // Closing a hidden window is neither counted nor reported to the owner.
    if (!visible) return;
    ++closeCount;
    owner_.windowWillClose();
    visible = false;
}

void SimPreferencesWindow::beginAlertSheet(const AlertSpec& alert, std::function<void(int)> didEnd) {
    // alertsShown keeps every alert for good, while alerts holds only those still waiting for an
    // answer.
    alertsShown.push_back(alert);
    alerts.push_back({alert, std::move(didEnd)});
}

bool SimPreferencesWindow::launchCheckBoxState() const {
    return settingAsBool(bindings_.valueForKeyPath("values.LaunchOnLogin"));
}

void SimPreferencesWindow::clickToolbarItem(long tag) {
    // Tag 200 in the default toolbar selects Triggers and passes that item to the owner; an
    // unknown tag changes nothing.
    for (const auto& item : toolbar_)
        if (item.tag == tag) {
            selectedToolbarItem = item.identifier;
            owner_.changePreferencePane(item);
            return;
        }
}

void SimPreferencesWindow::clickLaunchCheckBox() {
    // The flipped value is stored before the owner is told, so startAtLogin() runs with the new
    // setting in place.
    bindings_.setValueForKeyPath("values.LaunchOnLogin", !launchCheckBoxState());
    owner_.startAtLogin();
}

bool SimPreferencesWindow::answerAlert(int returnCode) {
    if (alerts.empty()) return false;
    // Alerts are answered oldest first. The entry is copied and removed before didEnd runs, so
    // didEnd can begin another sheet, which waits for the next answer.
    auto alert = alerts.front();
    alerts.erase(alerts.begin());
    if (alert.didEnd) alert.didEnd(returnCode);
    return true;
}

SimPreferencesWindowLoader::SimPreferencesWindowLoader() {
    paneSizes = {{PreferencesPane::GeneralOptions, {500, 300}},
                 {PreferencesPane::HotKey, {500, 220}},
                 {PreferencesPane::About, {500, 260}}};
    toolbar = {{"General", 100, "General"}, {"Triggers", 200, "Triggers"}, {"About", 400, "About"}};
}

std::unique_ptr<PreferencesWindow> SimPreferencesWindowLoader::loadWindow(
    const std::string& interfaceName, PreferencesWindowOwner& owner, DefaultsController& bindings,
    HKMouseButtonIdentifier& mouseButton) {
    ++loadCount;
    lastInterfaceName = interfaceName;
    if (failLoad) return nullptr;
    // The window gets its own copies of the pane sizes and toolbar, so changing the loader's
    // afterwards affects only later windows.
    auto window = std::make_unique<SimPreferencesWindow>(this, owner, bindings, mouseButton,
                                                         initialFrame, paneSizes, toolbar);
    window_ = window.get();
    return window;
}

}  // namespace tarnlow::sim
