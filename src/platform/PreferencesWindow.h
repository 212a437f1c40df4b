#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace tarnlow {

class DefaultsController;
class HKMouseButtonIdentifier;
class ShortcutRecorder;

enum class PreferencesPane { GeneralOptions, HotKey, About };

struct ToolbarItem {
    std::string identifier;
    long tag = 0;
    std::string label;
};

struct AlertSpec {
    int style = 0;  // 0: warning
    std::string messageText;
    std::string informativeText;
    std::string firstButton;   // answers 1000
    std::string secondButton;  // answers 1001
};

inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;

// What the window sends to its owner (toolbar items, buttons, closing).
class PreferencesWindowOwner {
public:
    virtual ~PreferencesWindowOwner() = default;
    virtual void changePreferencePane(const ToolbarItem& item) = 0;
    virtual void windowWillClose() = 0;
    virtual void startAtLogin() = 0;
    virtual void resetButton() = 0;
    virtual void quitWickerly() = 0;
    virtual void fadeOutWindow() = 0;
    virtual void mouseButtonChanged() = 0;
    virtual void openFacebookWebpage() = 0;
    virtual void openTwitterWebpage() = 0;
    virtual void openDrossmereWebpage() = 0;
};

// The preferences window as loaded from its interface file. Frames are in points with the
// origin at the bottom left of the screen.
class PreferencesWindow {
public:
    virtual ~PreferencesWindow() = default;
    virtual std::vector<ToolbarItem> toolbarItems() const = 0;
    virtual void setSelectedToolbarItem(const std::string& identifier) = 0;
    virtual Rect contentViewFrame() const = 0;
    virtual Rect paneFrame(PreferencesPane pane) const = 0;
    virtual Rect frame() const = 0;
    virtual void removeContentSubviews() = 0;
    virtual void setFrame(const Rect& frame, bool display, bool animate) = 0;
    virtual void setPaneSize(PreferencesPane pane, Size size) = 0;
    virtual void addPaneToContentView(PreferencesPane pane) = 0;
    virtual void setCanJoinAllSpaces() = 0;
    virtual void orderFrontRegardless() = 0;
    // Hides the window; the owner hears windowWillClose first.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    // A sheet on the window; the answer arrives later, with the return code of the button.
    virtual void beginAlertSheet(const AlertSpec& alert, std::function<void(int)> didEnd) = 0;
    virtual ShortcutRecorder& hotKeyRecorder() = 0;
    // Why the recorded shortcut does not act, shown next to it; nothing hides the note.
    virtual void setHotKeyProblem(const std::optional<std::string>& text) = 0;
    // Why the mouse-button trigger cannot act on this desktop, shown by its options, which are
    // off and cannot be changed while it shows (the stored setting is kept); nothing: they act.
    virtual void setMouseButtonProblem(const std::optional<std::string>& text) = 0;
    // A note at the top of the window about the settings themselves; nothing hides it.
    virtual void setSettingsNotice(const std::optional<std::string>& text) = 0;
    // The launch-at-login check box, bound to "LaunchOnLogin".
    virtual bool launchCheckBoxState() const = 0;
};

class PreferencesWindowLoader {
public:
    virtual ~PreferencesWindowLoader() = default;
    // Loads the named interface file. Its option controls are bound through the defaults
    // controller under "values." key paths. Null when the file cannot be loaded.
    virtual std::unique_ptr<PreferencesWindow> loadWindow(const std::string& interfaceName,
                                                          PreferencesWindowOwner& owner,
                                                          DefaultsController& bindings,
                                                          HKMouseButtonIdentifier& mouseButton) = 0;
};

}  // namespace tarnlow
