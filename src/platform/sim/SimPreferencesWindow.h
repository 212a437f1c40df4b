#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/PreferencesWindow.h"
#include "platform/sim/SimShortcutRecorder.h"

namespace tarnlow::sim {

class SimPreferencesWindowLoader;

// The preferences window in memory. The content view is the window's frame less the title
// bar and toolbar (kChromeHeight); the panes have the sizes the loader gives them.
class SimPreferencesWindow : public PreferencesWindow {
public:
    static constexpr double kChromeHeight = 78;

    struct FrameChange {
        Rect frame;
        bool display = false;
        bool animate = false;
    };
    struct Alert {
        AlertSpec spec;
        std::function<void(int)> didEnd;
    };

    SimPreferencesWindow(SimPreferencesWindowLoader* loader, PreferencesWindowOwner& owner,
                         DefaultsController& bindings, HKMouseButtonIdentifier& mouseButton,
                         Rect frame, std::map<PreferencesPane, Size> paneSizes,
                         std::vector<ToolbarItem> toolbar);
    ~SimPreferencesWindow() override;

    std::vector<ToolbarItem> toolbarItems() const override { return toolbar_; }
    void setSelectedToolbarItem(const std::string& identifier) override {
        selectedToolbarItem = identifier;
    }
    Rect contentViewFrame() const override;
    Rect paneFrame(PreferencesPane pane) const override;
    Rect frame() const override { return frame_; }
    void removeContentSubviews() override { contentSubviews.clear(); }
    void setFrame(const Rect& frame, bool display, bool animate) override;
    void setPaneSize(PreferencesPane pane, Size size) override { paneSizes_[pane] = size; }
    void addPaneToContentView(PreferencesPane pane) override { contentSubviews.push_back(pane); }
    void setCanJoinAllSpaces() override { canJoinAllSpaces = true; }
    void orderFrontRegardless() override;
    void close() override;
    bool isVisible() const override { return visible; }
    void beginAlertSheet(const AlertSpec& alert, std::function<void(int)> didEnd) override;
    ShortcutRecorder& hotKeyRecorder() override { return recorder; }
    void setHotKeyProblem(const std::optional<std::string>& text) override { hotKeyProblem = text; }
    void setMouseButtonProblem(const std::optional<std::string>& text) override { mouseButtonProblem = text; }
    void setSettingsNotice(const std::optional<std::string>& text) override { settingsNotice = text; }
    bool launchCheckBoxState() const override;

    // The user's actions.
    void clickToolbarItem(long tag);
    // Clicks the launch-at-login box: the binding writes the new state, then the action runs.
    void clickLaunchCheckBox();
    // Ends the oldest alert with a button's return code; false when no alert is showing.
    bool answerAlert(int returnCode);

    PreferencesWindowOwner& owner() { return owner_; }
    HKMouseButtonIdentifier& mouseButton() { return mouseButton_; }

    SimShortcutRecorder recorder;
    std::string selectedToolbarItem;
    std::vector<PreferencesPane> contentSubviews;
    std::vector<FrameChange> frameChanges;
    std::vector<Alert> alerts;  // still showing
    std::vector<AlertSpec> alertsShown;
    std::optional<std::string> hotKeyProblem;
    std::optional<std::string> mouseButtonProblem;
    std::optional<std::string> settingsNotice;
    bool canJoinAllSpaces = false;
    bool visible = false;
    int orderFrontCount = 0;
    int closeCount = 0;

private:
    SimPreferencesWindowLoader* loader_;
    PreferencesWindowOwner& owner_;
    DefaultsController& bindings_;
    HKMouseButtonIdentifier& mouseButton_;
    Rect frame_;
    std::map<PreferencesPane, Size> paneSizes_;
    std::vector<ToolbarItem> toolbar_;
};

// Makes simulated preferences windows. The toolbar holds the general (100), trigger (200) and
// about (400) items; tests may change the sizes and the toolbar before the window is loaded.
class SimPreferencesWindowLoader : public PreferencesWindowLoader {
public:
    SimPreferencesWindowLoader();
    std::unique_ptr<PreferencesWindow> loadWindow(const std::string& interfaceName,
                                                  PreferencesWindowOwner& owner,
                                                  DefaultsController& bindings,
                                                  HKMouseButtonIdentifier& mouseButton) override;

    // The window loaded last, while it exists.
    SimPreferencesWindow* window() const { return window_; }

    bool failLoad = false;
    int loadCount = 0;
    std::string lastInterfaceName;
    Rect initialFrame{200, 300, 500, 400};
    std::map<PreferencesPane, Size> paneSizes;
    std::vector<ToolbarItem> toolbar;

private:
    friend class SimPreferencesWindow;
    SimPreferencesWindow* window_ = nullptr;
};

}  // namespace tarnlow::sim
