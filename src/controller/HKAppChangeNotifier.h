#pragma once

#include "platform/EventManager.h"

namespace tarnlow {

class NotificationCenter;
class Workspace;

// Posted at every switch of the frontmost application, with its process identifier under "PID".
inline constexpr const char* HKAppChangedNotification = "HKAppChanged";
inline constexpr const char* kPIDKey = "PID";

// Turns the platform's front-application-switched event into "HKAppChanged".
class HKAppChangeNotifier {
public:
    HKAppChangeNotifier(EventManager& events, Workspace& workspace, NotificationCenter& center);

    // True when the event handler was installed.
    bool setupAppFrontSwitchedHandler();
    // Posts "HKAppChanged" synchronously; without an active application the notification
    // carries no "PID".
    void appFrontSwitched();

private:
    EventManager& events_;
    Workspace& workspace_;
    NotificationCenter& center_;
};

OSStatus AppFrontSwitchedHandler(const Event& event, HKAppChangeNotifier* notifier);

}  // namespace tarnlow
