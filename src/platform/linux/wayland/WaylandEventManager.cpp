/*
 * Joins the desktop's shortcut service and the front-window tracker to their callers through one
 * queue: a press or a change of window becomes a call posted to calls_, and the callbacks run from
 * there. The handlers and handles given out hold self_ weakly, so they do nothing once the manager
 * is gone.
 */
#include "platform/linux/wayland/WaylandEventManager.h"

#include "platform/linux/wayland/FrontWindowTracker.h"
#include "platform/linux/wayland/ShortcutRegistrar.h"

namespace tarnlow::lnx {

WaylandEventManager::WaylandEventManager(ShortcutRegistrar* shortcuts, FrontWindowTracker& tracker,
                                         std::string commandToBind)
    : shortcuts_(shortcuts),
      tracker_(tracker),
      commandToBind_(std::move(commandToBind)),
      self_(std::make_shared<WaylandEventManager*>(this)) {
    tracker_.setChanged([this](const ActiveWindowChange& change) { changed(change); });
}

WaylandEventManager::~WaylandEventManager() {
    // The tracker outlives the manager and its callback holds a bare this, so it is unhooked here.
    tracker_.setChanged({});
    self_.reset();
}

std::unique_ptr<EventHandle> WaylandEventManager::grabHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                             std::function<void()> pressed) {
    if (!shortcuts_ || !pressed) return nullptr;
    // The desktop's press comes in from its own service: it waits its turn like every call.
    std::weak_ptr<WaylandEventManager*> weak = self_;
    return shortcuts_->bindHotKey(keyCode, modifiers, [weak, pressed = std::move(pressed)] {
        if (auto self = weak.lock()) (*self)->post(pressed);
    });
}

std::optional<std::string> WaylandEventManager::hotKeyCommand() const {
    if (shortcuts_) return std::nullopt;
    return commandToBind_;
}

std::unique_ptr<EventHandle> WaylandEventManager::watchActiveWindow(
    std::function<void(const ActiveWindowChange&)> changed) {
    if (!changed) return nullptr;
    // Numbers are not reused: a handle released late cannot end a newer watch.
    const auto number = next_++;
    watchers_.emplace(number, std::move(changed));
    std::weak_ptr<WaylandEventManager*> weak = self_;
    return std::make_unique<ReleasingHandle>([weak, number] {
        if (auto self = weak.lock()) (*self)->watchers_.erase(number);
    });
}

void WaylandEventManager::changed(const ActiveWindowChange& change) {
    std::weak_ptr<WaylandEventManager*> weak = self_;
    post([weak, change] {
        auto self = weak.lock();
        if (!self) return;
        // A copy: a watcher may end its watch.
        const auto watchers = (*self)->watchers_;
        // With the copy, a watcher whose watch an earlier one ended in this round still hears this
        // change, but not the next.
        for (const auto& [number, watcher] : watchers) watcher(change);
    });
}

void WaylandEventManager::post(std::function<void()> call) { calls_.post(std::move(call)); }

}  // namespace tarnlow::lnx
