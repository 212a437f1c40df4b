#pragma once

// The mirror: a copy of the frontmost application's menu bar as one menu.
//
// Public interface used by the controller and the tools. Main thread only, except where noted.

#include <memory>
#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/Menu.h"
#include "platform/MenuDelegate.h"

namespace tarnlow {

class Log;
class Workspace;

class AppAccessibility : public MenuDelegate {
public:
    // Null when the system-wide element or the frontmost application cannot be read (logged).
    static std::unique_ptr<AppAccessibility> initWithFocusedApp(Accessibility& accessibility,
                                                                Workspace& workspace, Log& log);
    ~AppAccessibility() override;

    // Rebuilds the root menu for whatever application is frontmost now.
    void update();
    // The root menu, titled "Wickerly"; the same object for the mirror's whole life.
    std::shared_ptr<Menu> menu() const;
    // The active application's name, read afresh.
    std::optional<std::string> focusedAppName() const;

    void setShowAppleMenu(bool on);
    void setShowApplicationMenu(bool on);
    void setFoldAlternateItems(bool on);
    void setKeyEquivalents(bool on);
    void setAuxiliaryMenu(std::shared_ptr<Menu> menu);
    void appendAuxiliaryMenuTo(Menu& menu);

    // Menu delegate of the root menu and of every placeholder submenu.
    void menuNeedsUpdate(Menu& menu) override;
    bool menuHasKeyEquivalent(Menu& menu, const KeyEvent& event) override;

    // Blocks until every menu handed to the background reader so far has been read. For tools
    // and tests that need a settled cache.
    void waitForCacheReaders();

    // (The conversion, traversal, cache and clean-up operations follow here.)

private:
    // (Fields follow here.)
};

}  // namespace tarnlow
