#pragma once

#include "platform/linux/atspi/AtspiNode.h"

namespace tarnlow::lnx {

// What a toplevel accessible (frame, window, dialog) told about itself.
struct FrameEvent {
    enum class Kind {
        Activated,    // window:activate, or object:state-changed:active 1
        Deactivated,  // window:deactivate, or object:state-changed:active 0
        Destroyed,    // window:destroy
        AppGone,      // the application left the bus (the path is empty)
    };
    Kind kind = Kind::Activated;
    ObjectRef frame;
};

}  // namespace tarnlow::lnx
