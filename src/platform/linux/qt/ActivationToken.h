#pragma once

#include <optional>
#include <string>

namespace tarnlow::lnx {

// The activation token that a desktop gave to the `tarnlow popup` it started (xdg-activation's
// XDG_ACTIVATION_TOKEN, or the startup notification's DESKTOP_STARTUP_ID), handed on to the
// pop-up that call asks for: with it the pop-up's window may take the focus where the desktop
// prevents focus stealing. The caller hands it to the running instance before its Popup call
// (Give on kObjectPath, under the instance's name), which gives it to the pop-up. Main thread
// only; needs the Q(Core)Application.
class ActivationToken {
public:
    static constexpr const char* kObjectPath = "/org/tarnlow/Tarnlow/Activation";
    static constexpr const char* kInterface = "org.tarnlow.Tarnlow.Activation";

    // The running instance takes tokens on the session bus from now on; false if it cannot.
    static bool offer();
    // Hands the token to the instance that holds `serviceName`, waiting at most timeoutMs; false
    // when it did not take it (a Tarnlow without this, or none).
    static bool send(const std::string& serviceName, const std::string& token, int timeoutMs = 1000);

    // The token of the current process's environment, as the desktop gave it; nothing without.
    static std::optional<std::string> fromEnvironment();

    // Keeps the token for the pop-up about to show. It is also put in this process's
    // XDG_ACTIVATION_TOKEN, where Qt's Wayland platform reads it when that window asks to be
    // activated (and drops it).
    static void give(const std::string& token);
    // The token given and not yet used, once: a pop-up that activates its window by hand takes
    // it; after the pop-up whatever is left is dropped, so that no later window uses it.
    static std::optional<std::string> take();
};

}  // namespace tarnlow::lnx
