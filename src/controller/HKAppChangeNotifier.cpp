/*
 * Turns the event manager's active-window changes into posts on the notification center, once
 * setupAppFrontSwitchedHandler has made the watch.
 */
#include "controller/HKAppChangeNotifier.h"

#include "platform/NotificationCenter.h"

namespace tarnlow {

HKAppChangeNotifier::HKAppChangeNotifier(EventManager& events, NotificationCenter& center)
    : events_(events), center_(center) {}

bool HKAppChangeNotifier::setupAppFrontSwitchedHandler() {
    if (!watch_)
        watch_ = events_.watchActiveWindow(
            [this](const ActiveWindowChange& change) { appFrontSwitched(change); });
    return watch_ != nullptr;
}

void HKAppChangeNotifier::appFrontSwitched(const ActiveWindowChange& change) {
    Notification notification{HKAppChangedNotification, this, {}};
    // An identifier that is not set leaves its key out, so an observer tests for the key instead
    // of reading 0.
    if (change.processIdentifier > 0) notification.userInfo[kPIDKey] = change.processIdentifier;
    if (change.window != 0) notification.userInfo[kWindowKey] = change.window;
    center_.post(notification);
}

}  // namespace tarnlow
