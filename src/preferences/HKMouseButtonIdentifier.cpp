/*
 * Learns a mouse button from two sources, the event tap and presses on the control, and both write
 * mouseCode_. The release on the control turns that code into the chosen button and runs the
 * action.
 */
#include "preferences/HKMouseButtonIdentifier.h"

#include <cstdint>

#include "platform/Application.h"
#include "platform/EventTaps.h"
#include "platform/Translation.h"

namespace tarnlow {

HKMouseButtonIdentifier::HKMouseButtonIdentifier(EventTaps& taps, ProcessControl& process)
    : taps_(taps), process_(process) {}

HKMouseButtonIdentifier::~HKMouseButtonIdentifier() { disableAndReleaseTap(); }

bool HKMouseButtonIdentifier::resignFirstResponder() {
    if (needsDisplay_) needsDisplay_();
    return true;
}

void HKMouseButtonIdentifier::otherMouseDown(std::uint64_t buttonNumber) {
    // A press the tap has already reported wins, so the control's own number does not overwrite
    // it.
    if (!tapSawPress_) mouseCode_ = buttonNumber;
}

void HKMouseButtonIdentifier::otherMouseUp() {
    // Must be set before the action runs, since the action's receiver reads buttonNumber().
    buttonNumber_ = mouseCode_;
    tapSawPress_ = false;
    if (needsDisplay_) needsDisplay_();
    if (action_) action_(*this);
}

std::string HKMouseButtonIdentifier::displayText() const {
    return withArguments(
        translate("HKMouseButtonIdentifier", "Button Number: %1"),
        {std::to_string(buttonNumber_ ? xButtonNumber(*buttonNumber_) : std::uint64_t{0})});
}

std::uint64_t HKMouseButtonIdentifier::xButtonNumber(std::uint64_t buttonNumber) {
    switch (buttonNumber) {
        case 0: return 1;
        case 1: return 3;
        case 2: return 2;
        // Stored 3 becomes 8 and 4 becomes 9; a number too large to add 5 to is returned unchanged
        // instead of wrapping round.
        default: return buttonNumber > UINT64_MAX - 5 ? buttonNumber : buttonNumber + 5;
    }
}

void HKMouseButtonIdentifier::setButtonNumber(std::optional<std::uint64_t> number) {
    // Does not run the action, so showing a stored button does not write it back.
    buttonNumber_ = number;
    if (needsDisplay_) needsDisplay_();
}

void HKMouseButtonIdentifier::setupTap() {
    // Shown twice without a close in between: keep the one tap, so closing releases it alone.
    if (!eventTap_) setupMouseUpEventTap();
    if (eventTap_) eventTap_->setEnabled(true);
}

void HKMouseButtonIdentifier::setupMouseUpEventTap() {
    // Without a desktop's tap, presses on the control itself still tell the button.
    if (eventTap_ || !taps_.watchesMouseButtons()) return;
    eventTap_ = taps_.createOtherMouseDownTap(TapOptions::ActiveFilter, [this](const TapEvent& e) {
        if (e.type != TapEventType::OtherMouseDown) return;
        mouseCode_ = e.buttonNumber;
        tapSawPress_ = true;
    });
    if (!eventTap_) {
        process_.exitWithMessage("failed to create event tap\n", 1);
        // Needed because exitWithMessage can return, as the simulated one does, and eventTap_ is
        // null here.
        return;
    }
    eventTap_->setEnabled(true);
}

void HKMouseButtonIdentifier::disableAndReleaseTap() {
    if (!eventTap_) return;
    eventTap_->setEnabled(false);
    eventTap_.reset();
}

}  // namespace tarnlow
