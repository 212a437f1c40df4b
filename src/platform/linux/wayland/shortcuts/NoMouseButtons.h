#pragma once

#include "platform/EventTaps.h"

namespace tarnlow::lnx {

// A desktop that lets no program watch a mouse button (a Wayland desktop without sway's
// bindings): no tap is made, and the mouse-button trigger is off there.
class NoMouseButtons : public EventTaps {
public:
    std::unique_ptr<EventTap> createOtherMouseDownTap(TapOptions, TapCallback) override { return nullptr; }
    bool watchesMouseButtons() const override { return false; }
};

}  // namespace tarnlow::lnx
