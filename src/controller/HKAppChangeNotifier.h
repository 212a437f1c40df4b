#pragma once

#include <memory>

#include "platform/EventManager.h"

namespace tarnlow {

class NotificationCenter;

// Posted at every change of the active window (to another application, or to another window
// of the same one), with the process identifier under "PID" and the window under "Window".
// Neither is there when no window is active.
inline constexpr const char* HKAppChangedNotification = "HKAppChanged";
inline constexpr const char* kPIDKey = "PID";
inline constexpr const char* kWindowKey = "Window";

// Turns the desktop's active-window changes into "HKAppChanged".
class HKAppChangeNotifier {
public:
    HKAppChangeNotifier(EventManager& events, NotificationCenter& center);

    // True when the desktop reports active-window changes; called once.
    bool setupAppFrontSwitchedHandler();
    // Posts "HKAppChanged" synchronously.
    void appFrontSwitched(const ActiveWindowChange& change);

private:
    EventManager& events_;
    NotificationCenter& center_;
    std::unique_ptr<EventHandle> watch_;
};

}  // namespace tarnlow
