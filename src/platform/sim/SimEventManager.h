#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/EventManager.h"

namespace tarnlow::sim {

// The application event target in memory: tests switch the front application and press keys.
class SimEventManager : public EventManager {
public:
    struct HotKey {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyID id;
    };

    OSStatus installApplicationEventHandler(EventTypeSpec type, EventHandler handler) override;
    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                 HotKeyRef* outRef) override;
    OSStatus unregisterEventHotKey(HotKeyRef ref) override;

    // Sends the front-application-switched event to its handlers.
    void switchFrontApplication();
    // Presses a combination (hot-key modifier bits). Handlers run newest first until one
    // reports the event handled. False when no registered hot key matches.
    bool pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers);

    std::size_t handlerCount(EventTypeSpec type) const;
    const std::map<HotKeyRef, HotKey>& registeredHotKeys() const { return hotKeys_; }
    // Every registration and removal, in order: +ref or -ref.
    const std::vector<long long>& hotKeyHistory() const { return history_; }

    // Failure injection.
    OSStatus installStatus = kNoErr;
    OSStatus registerStatus = kNoErr;

private:
    void dispatch(EventTypeSpec type);
    struct Handler {
        EventTypeSpec type;
        EventHandler handler;
    };
    std::vector<Handler> handlers_;
    std::map<HotKeyRef, HotKey> hotKeys_;
    std::vector<long long> history_;
    HotKeyRef nextRef_ = 1;
};

}  // namespace tarnlow::sim
