#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnlow {

class EventTap;
class EventTaps;
class ProcessControl;

// The mouse-button control's logic. While the preferences window is open it captures the
// number of every middle- or extra-button press; a click that ends on the control takes the
// last one. The Qt view draws displayText() and forwards the control's events here.
class HKMouseButtonIdentifier {
public:
    using Action = std::function<void(HKMouseButtonIdentifier& sender)>;

    HKMouseButtonIdentifier(EventTaps& taps, ProcessControl& process);
    ~HKMouseButtonIdentifier();

    bool acceptsFirstResponder() const { return true; }
    // Asks for the focus ring's area to be redrawn without it, then accepts.
    bool resignFirstResponder();

    // A middle- or extra-button press on the control itself. It tells the button unless the tap
    // saw a press since the last click: a desktop's tap may see only some buttons, or none.
    void otherMouseDown(std::uint64_t buttonNumber);
    // End of a middle- or extra-button click on the control.
    void otherMouseUp();

    // "Button Number: %i" with the shown button as the X server numbers it (2 middle, 8 and 9
    // the side buttons; 0 when there is none).
    std::string displayText() const;
    // The X server's number of a stored button number (0 left, 1 right, 2 middle, 3 and above
    // the extra buttons, which X numbers from 8 on after the four wheel buttons).
    static std::uint64_t xButtonNumber(std::uint64_t buttonNumber);

    void setButtonNumber(std::optional<std::uint64_t> number);
    std::optional<std::uint64_t> buttonNumber() const { return buttonNumber_; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }

    void setupTap();
    void setupMouseUpEventTap();
    void disableAndReleaseTap();
    bool hasCaptureTap() const { return eventTap_ != nullptr; }
    std::uint64_t mouseCode() const { return mouseCode_; }

    // Target and action: the preferences controller's mouseButtonChanged.
    void setAction(Action action) { action_ = std::move(action); }
    // Called when the control must be drawn again.
    void setNeedsDisplayHandler(std::function<void()> handler) { needsDisplay_ = std::move(handler); }

private:
    EventTaps& taps_;
    ProcessControl& process_;
    std::unique_ptr<EventTap> eventTap_;
    std::uint64_t mouseCode_ = 0;
    bool tapSawPress_ = false;
    std::optional<std::uint64_t> buttonNumber_;
    long tag_ = 0;
    Action action_;
    std::function<void()> needsDisplay_;
};

}  // namespace tarnlow
