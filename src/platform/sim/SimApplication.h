#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"

namespace tarnlow::sim {

// The application object in memory. launch() runs the delegate's launch steps; the event loop
// is the test itself. Pop-ups are recorded, and a test can script what the user does inside one.
class SimApplication : public Application {
public:
    struct PopUp {
        std::shared_ptr<Menu> menu;
        Point location;
        // The root menu's item titles as the user saw them (after it was opened).
        std::vector<std::string> titles;
    };
    // What the user does while a pop-up is open; the menu has just been opened.
    using PopUpScript = std::function<void(Menu& menu)>;

    void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
    ApplicationDelegate* delegate() const override { return delegate_; }
    void terminate() override;
    void activateIgnoringOtherApps() override { ++activationCount; }
    void popUpMenu(const std::shared_ptr<Menu>& menu, Point location) override;
    Point mouseLocation() override { return mouseLocationValue; }
    bool isMouseOverPopUpMenu() override { return mouseOverPopUpMenu; }
    void setPopUpSearchProvider(PopUpSearchProvider* provider) override { searchProvider = provider; }

    // Will-finish-launching, then did-finish-launching; the loop then runs until terminated.
    void launch();
    // The user opens the program again; returns the delegate's answer.
    bool reopen(bool hasVisibleWindows = false);

    // Helpers for pop-up scripts: open a menu through its delegate as the presenter does, and
    // choose the item with the title (false when there is none or it is disabled).
    static void openMenu(Menu& menu);
    static bool chooseItem(Menu& menu, const std::string& title);
    // Opens the submenu of the item with the title; null when there is none.
    static std::shared_ptr<Menu> openSubmenu(Menu& menu, const std::string& title);

    PopUpScript popUpScript;
    Point mouseLocationValue{400, 300};
    bool mouseOverPopUpMenu = false;
    PopUpSearchProvider* searchProvider = nullptr;
    std::vector<PopUp> popUps;
    int activationCount = 0;
    int terminateRequests = 0;
    bool launched = false;
    bool running = false;
    bool terminated = false;

private:
    ApplicationDelegate* delegate_ = nullptr;
};

}  // namespace tarnlow::sim
