#pragma once

#include <optional>
#include <string>

#include "platform/linux/instance/InstanceClient.h"

namespace tarnlow::lnx {

// The activation token that a desktop gave to the `tarnlow popup` it started (xdg-activation's
// XDG_ACTIVATION_TOKEN, or the startup notification's DESKTOP_STARTUP_ID), handed on to the
// pop-up that call asks for: with it the pop-up's window may take the focus where the desktop
// prevents focus stealing. The caller sends it to the running instance as the Popup call's
// hint kHint. Main thread only.
class ActivationToken {
public:
    static constexpr const char* kHint = InstanceClient::kActivationTokenHint;

    // The token of the current process's environment, as the desktop gave it; nothing without.
    static std::optional<std::string> fromEnvironment();

    // Keeps the token for the pop-up about to show. It is also put in this process's
    // XDG_ACTIVATION_TOKEN, where Qt's Wayland platform reads it when that window asks to be
    // activated (and drops it). Text that is no token (it came from another process) is not
    // kept; false then.
    static bool give(const std::string& token);
    // The token given and not yet used, once: a pop-up that activates its window by hand takes
    // it; after the pop-up whatever is left is dropped, so that no later window uses it.
    static std::optional<std::string> take();
};

}  // namespace tarnlow::lnx
