/*
 * Hands out hot-key grabs and active-window watches as handles whose release action undoes the
 * registration. Pressing a key or switching the front application looks up the registered
 * callbacks and runs them before returning. Grabs live in a shared state block and watchers in a
 * shared map, which the handles reach only through weak pointers.
 */
#include "platform/sim/SimEventManager.h"

namespace tarnlow::sim {

SimEventManager::SimEventManager() : activeWindow([] { return ActiveWindowChange{}; }) {}

std::unique_ptr<EventHandle> SimEventManager::grabHotKey(std::uint32_t keyCode,
                                                         std::uint32_t modifiers,
                                                         std::function<void()> pressed) {
    if (refuseGrabs) return nullptr;
    // One combination can be held only once.
    for (const auto& [number, key] : state_->hotKeys)
        if (key.keyCode == keyCode && key.modifiers == modifiers) return nullptr;
    // Numbers are not reused, so a release cannot hit a later grab. Grabbing and releasing the
    // first key leaves 1, -1 in the history.
    const auto number = state_->next++;
    state_->hotKeys[number] = {keyCode, modifiers};
    state_->pressed[number] = std::move(pressed);
    state_->history.push_back(static_cast<long long>(number));
    std::weak_ptr<State> weak = state_;
    return std::make_unique<ReleasingHandle>([weak, number] {
        // A handle may outlive the manager; the state is then gone and there is nothing to
        // release.
        auto state = weak.lock();
        if (!state) return;
        state->hotKeys.erase(number);
        state->pressed.erase(number);
        state->history.push_back(-static_cast<long long>(number));
    });
}

std::unique_ptr<EventHandle> SimEventManager::watchActiveWindow(
    std::function<void(const ActiveWindowChange&)> changed) {
    if (failWatch || !changed) return nullptr;
    const auto number = nextWatcher_++;
    (*watchers_)[number] = std::move(changed);
    std::weak_ptr<Watchers> weak = watchers_;
    return std::make_unique<ReleasingHandle>([weak, number] {
        if (auto watchers = weak.lock()) watchers->erase(number);
    });
}

void SimEventManager::switchFrontApplication() { switchFrontApplication(activeWindow()); }

void SimEventManager::switchFrontApplication(const ActiveWindowChange& change) {
    // A copy: a watcher may end its watch.
    const auto watchers = *watchers_;
    for (const auto& [number, changed] : watchers) changed(change);
}

bool SimEventManager::pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    for (const auto& [number, key] : state_->hotKeys)
        if (key.keyCode == keyCode && key.modifiers == modifiers) {
            // The copy keeps the callback alive if it releases its own grab, which erases both map
            // entries. Returning right after it means the loop never steps on from an erased
            // entry.
            auto pressed = state_->pressed[number];
            if (pressed) pressed();
            return true;
        }
    return false;
}

}  // namespace tarnlow::sim
