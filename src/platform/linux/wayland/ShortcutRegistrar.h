#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/EventManager.h"

namespace tarnlow {
class EventTaps;
}

namespace tarnlow::lnx {

// A desktop's own service for global shortcuts. In a Wayland session no client can grab a key
// or see another client's mouse presses, so the shortcut is registered with the desktop, which
// tells us (or runs `tarnlow popup`) when it is pressed. makeShortcutRegistrar
// (shortcuts/DesktopShortcuts.h) gives the one the session offers.
class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    // The desktop as the user knows it, for the log and the Triggers pane ("GNOME", "KDE",
    // "sway").
    virtual std::string desktopName() const = 0;
    // Registers the combination (virtual key code, hot-key modifier bits) with the desktop.
    // `pressed` runs on the main thread when the desktop reports the press in-process; where
    // the desktop runs `tarnlow popup` instead, the running instance's Popup does the same.
    // Null when the desktop refuses the combination or another binding holds it. The handle
    // removes the registration.
    virtual std::unique_ptr<EventHandle> bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                    std::function<void()> pressed) = 0;
    // Mouse-button presses, where the desktop can bind them; null where no program can watch
    // a mouse button.
    virtual EventTaps* mouseButtons() { return nullptr; }
};

}  // namespace tarnlow::lnx
