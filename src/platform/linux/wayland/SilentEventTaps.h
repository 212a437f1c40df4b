#pragma once

#include "platform/EventTaps.h"

namespace tarnlow::lnx {

// Mouse-button taps on a desktop that shows no program another program's presses (a Wayland
// session without a service that binds buttons): they are made and switched as asked, and
// never report a press.
class SilentEventTaps : public EventTaps {
public:
    std::unique_ptr<EventTap> createOtherMouseDownTap(TapOptions options, TapCallback callback) override;
    // The trigger is off there, and the preferences say why.
    bool watchesMouseButtons() const override { return false; }
};

}  // namespace tarnlow::lnx
