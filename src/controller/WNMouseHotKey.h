#pragma once

#include <cstdint>
#include <memory>

#include "platform/EventTaps.h"

namespace tarnlow {

class ProcessControl;
class WNMouseHotKey;

class WNMouseHotKeyDelegate {
public:
    virtual ~WNMouseHotKeyDelegate() = default;
    virtual void mouseHotKey(WNMouseHotKey& trigger, std::uint64_t mouseButtonActioned) = 0;
};

// The mouse-button trigger: a listen-only tap on middle- and extra-button presses that tells
// its delegate each button number above 1.
class WNMouseHotKey {
public:
    WNMouseHotKey(EventTaps& taps, ProcessControl& process);
    ~WNMouseHotKey();

    // Called once the main interface is made: sets up the tap at once.
    void awakeFromNib();
    // Keeps an existing tap; without a tap to be made, stops the process (status 1).
    void setupMouseUpEventTap();
    void killTap();
    void disableTap();
    bool hasTap() const { return eventTapM_ != nullptr; }

    WNMouseHotKeyDelegate* delegate() const { return delegate_; }
    void setDelegate(WNMouseHotKeyDelegate* delegate) { delegate_ = delegate; }

    void mouseButtonActioned(std::uint64_t button);

private:
    friend void mouseCGEventCallback(const TapEvent& event, WNMouseHotKey* trigger);

    EventTaps& taps_;
    ProcessControl& process_;
    WNMouseHotKeyDelegate* delegate_ = nullptr;
    std::unique_ptr<EventTap> eventTapM_;
};

// The tap's callback: re-enables the tap on the tap-disabled notices, and passes every button
// above 1 on. The event itself always goes on unchanged.
void mouseCGEventCallback(const TapEvent& event, WNMouseHotKey* trigger);

}  // namespace tarnlow
