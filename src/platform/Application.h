#pragma once

#include <memory>
#include <string>

#include "platform/Geometry.h"

namespace tarnlow {

class Menu;
class PopUpSearchProvider;

enum class TerminateReply { Cancel, Now, Later };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() = 0;
    virtual void applicationDidFinishLaunching() = 0;
    virtual TerminateReply applicationShouldTerminate() = 0;
    // The user opened the program again while it runs.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) = 0;
};

// A panel the program brings to the front (the about panel).
class Panel {
public:
    virtual ~Panel() = default;
    virtual void orderFrontRegardless() = 0;
};

// The application object: launching, quitting, activation, the pop-up of a menu.
class Application {
public:
    virtual ~Application() = default;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
    virtual ApplicationDelegate* delegate() const = 0;
    // Asks the delegate; quits the event loop when it answers Now.
    virtual void terminate() = 0;
    virtual void activateIgnoringOtherApps() = 0;
    // Shows the menu with its top-left corner at the location (screen coordinates) and returns
    // when it has closed; a chosen item's action has run by then.
    virtual void popUpMenu(const std::shared_ptr<Menu>& menu, Point location) = 0;
    // The pointer's position in screen coordinates.
    virtual Point mouseLocation() = 0;
    // What typing in a popped-up menu searches; null: typing does nothing.
    virtual void setPopUpSearchProvider(PopUpSearchProvider*) {}
    // Whether the pointer is over a shown menu of the pop-up: a click there is the menu's.
    virtual bool isMouseOverPopUpMenu() { return false; }
};

// The process's orderly stop: a message on standard error and an exit status.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // The real platform never returns; the simulated one records the call and returns.
    virtual void exitWithMessage(const std::string& standardErrorText, int status) = 0;
};

}  // namespace tarnlow
