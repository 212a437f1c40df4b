#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventManager.h"
#include "platform/linux/wayland/shortcuts/PressQueue.h"

namespace tarnlow::lnx {

class FrontWindowTracker;
class ShortcutRegistrar;

// The desktop's global events in a Wayland session: the hot key is registered with the
// desktop's own shortcut service (none: no hot key can be had), and the window in front is
// followed by the tracker over the accessibility bus.
class WaylandEventManager : public EventManager {
public:
    // `shortcuts` may be null; both outlive the manager. Without them the user binds
    // `commandToBind` in the desktop's own settings.
    WaylandEventManager(ShortcutRegistrar* shortcuts, FrontWindowTracker& tracker,
                        std::string commandToBind = "tarnlow popup");
    ~WaylandEventManager() override;
    WaylandEventManager(const WaylandEventManager&) = delete;
    WaylandEventManager& operator=(const WaylandEventManager&) = delete;

    std::unique_ptr<EventHandle> grabHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            std::function<void()> pressed) override;
    std::unique_ptr<EventHandle> watchActiveWindow(
        std::function<void(const ActiveWindowChange&)> changed) override;
    std::optional<std::string> hotKeyCommand() const override;

private:
    void changed(const ActiveWindowChange& change);
    void post(std::function<void()> call);

    ShortcutRegistrar* shortcuts_;
    FrontWindowTracker& tracker_;
    std::string commandToBind_;
    std::map<std::uint64_t, std::function<void(const ActiveWindowChange&)>> watchers_;
    std::uint64_t next_ = 1;
    // Calls wait here while one runs, so that they never nest (the pop-up menu runs a nested
    // event loop) and none is lost.
    PressQueue calls_;
    // Handles that outlive the manager release nothing.
    std::shared_ptr<WaylandEventManager*> self_;
};

}  // namespace tarnlow::lnx
