/*
 * Watches mouse-button presses through a listen-only event tap and hands each button number above
 * 1 to the delegate. awakeFromNib makes the tap, the callback filters its events, and the
 * destructor disables and releases it.
 */
#include "controller/WNMouseHotKey.h"

#include "platform/Application.h"

namespace tarnlow {

WNMouseHotKey::WNMouseHotKey(EventTaps& taps, ProcessControl& process)
    : taps_(taps), process_(process) {}

WNMouseHotKey::~WNMouseHotKey() { killTap(); }

void WNMouseHotKey::awakeFromNib() { setupMouseUpEventTap(); }

void WNMouseHotKey::setupMouseUpEventTap() {
    // A desktop that lets no program watch a mouse button has no trigger, and that is no fault.
    if (eventTapM_ || !taps_.watchesMouseButtons()) return;
    eventTapM_ = taps_.createOtherMouseDownTap(
        TapOptions::ListenOnly, [this](const TapEvent& e) { mouseCGEventCallback(e, this); });
    if (!eventTapM_) {
        process_.exitWithMessage("failed to create event tap\n", 1);
        return;
    }
    eventTapM_->setEnabled(true);
}

void WNMouseHotKey::killTap() {
    if (!eventTapM_) return;
    disableTap();
    eventTapM_.reset();
}

void WNMouseHotKey::disableTap() {
    if (eventTapM_) eventTapM_->setEnabled(false);
}

void WNMouseHotKey::mouseButtonActioned(std::uint64_t button) {
    if (delegate_) delegate_->mouseHotKey(*this, button);
}

void mouseCGEventCallback(const TapEvent& event, WNMouseHotKey* trigger) {
    if (!trigger) return;
    if (event.type == TapEventType::TapDisabledByTimeout ||
        event.type == TapEventType::TapDisabledByUserInput) {
        // A disabled notice is no press: the tap is switched on again, or later presses would go
        // unseen, and no button number is read.
        if (trigger->eventTapM_) trigger->eventTapM_->setEnabled(true);
        return;
    }
    // Buttons 0 and 1 stop here; 2 is the first passed on.
    if (event.buttonNumber > 1) trigger->mouseButtonActioned(event.buttonNumber);
}

}  // namespace tarnlow
