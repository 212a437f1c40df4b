#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/EventManager.h"

namespace tarnlow::sim {

// The desktop's global events in memory: tests switch the active window and press keys.
class SimEventManager : public EventManager {
public:
    struct HotKey {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
    };
    SimEventManager();

    std::unique_ptr<EventHandle> grabHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            std::function<void()> pressed) override;
    std::unique_ptr<EventHandle> watchActiveWindow(
        std::function<void(const ActiveWindowChange&)> changed) override;
    std::optional<std::string> hotKeyCommand() const override { return commandToBind; }

    // The window now active, as switchFrontApplication() reports it; SimPlatform reads the
    // simulated workspace.
    std::function<ActiveWindowChange()> activeWindow;
    // Tells every watcher that the active window changed (to activeWindow(), or to `change`).
    void switchFrontApplication();
    void switchFrontApplication(const ActiveWindowChange& change);
    // Presses a combination (hot-key modifier bits); false when nothing holds it.
    bool pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers);

    std::size_t watcherCount() const { return watchers_->size(); }
    // The grabbed combinations by grab number.
    const std::map<std::uint64_t, HotKey>& registeredHotKeys() const { return state_->hotKeys; }
    // Every grab and release, in order: +number or -number.
    const std::vector<long long>& hotKeyHistory() const { return state_->history; }

    // Failure injection: grabs are refused, or no watch can be set up.
    bool refuseGrabs = false;
    bool failWatch = false;
    // A desktop where no program may have a global shortcut: the command the user binds there.
    std::optional<std::string> commandToBind;

private:
    struct State {
        std::map<std::uint64_t, HotKey> hotKeys;
        std::map<std::uint64_t, std::function<void()>> pressed;
        std::vector<long long> history;
        std::uint64_t next = 1;
    };
    using Watchers = std::map<std::uint64_t, std::function<void(const ActiveWindowChange&)>>;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
    std::uint64_t nextWatcher_ = 1;
};

}  // namespace tarnlow::sim
