#include "controller/HKAppChangeNotifier.h"

#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"

namespace tarnlow {

HKAppChangeNotifier::HKAppChangeNotifier(EventManager& events, Workspace& workspace,
                                         NotificationCenter& center)
    : events_(events), workspace_(workspace), center_(center) {}

bool HKAppChangeNotifier::setupAppFrontSwitchedHandler() {
    const EventTypeSpec type{event::kClassApplication, event::kFrontApplicationSwitched};
    const OSStatus status = events_.installApplicationEventHandler(
        type, [this](const Event& e) { return AppFrontSwitchedHandler(e, this); });
    return status == kNoErr;
}

void HKAppChangeNotifier::appFrontSwitched() {
    Notification notification{HKAppChangedNotification, this, {}};
    if (auto active = workspace_.activeApplication())
        notification.userInfo[kPIDKey] = active->processIdentifier;
    center_.post(notification);
}

OSStatus AppFrontSwitchedHandler(const Event&, HKAppChangeNotifier* notifier) {
    if (notifier) notifier->appFrontSwitched();
    return kNoErr;
}

}  // namespace tarnlow
