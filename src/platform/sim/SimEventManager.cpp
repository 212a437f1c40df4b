#include "platform/sim/SimEventManager.h"

namespace tarnlow::sim {

namespace {
bool sameType(EventTypeSpec a, EventTypeSpec b) {
    return a.eventClass == b.eventClass && a.eventKind == b.eventKind;
}
}  // namespace

OSStatus SimEventManager::installApplicationEventHandler(EventTypeSpec type, EventHandler handler) {
    if (installStatus != kNoErr) return installStatus;
    handlers_.push_back({type, std::move(handler)});
    return kNoErr;
}

OSStatus SimEventManager::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                              HotKeyID id, HotKeyRef* outRef) {
    if (registerStatus != kNoErr) {
        if (outRef) *outRef = 0;
        return registerStatus;
    }
    // One combination can be held only once.
    for (const auto& [ref, key] : hotKeys_)
        if (key.keyCode == keyCode && key.modifiers == modifiers) {
            if (outRef) *outRef = 0;
            return -9878;  // the combination is taken
        }
    const HotKeyRef ref = nextRef_++;
    hotKeys_[ref] = {keyCode, modifiers, id};
    history_.push_back(static_cast<long long>(ref));
    if (outRef) *outRef = ref;
    return kNoErr;
}

OSStatus SimEventManager::unregisterEventHotKey(HotKeyRef ref) {
    if (hotKeys_.erase(ref) == 0) return -50;
    history_.push_back(-static_cast<long long>(ref));
    return kNoErr;
}

void SimEventManager::dispatch(EventTypeSpec type) {
    const Event e{type};
    // Newest first, until one handles it, as the platform's dispatch does.
    const auto count = handlers_.size();
    for (std::size_t i = count; i-- > 0;) {
        if (!sameType(handlers_[i].type, type)) continue;
        auto handler = handlers_[i].handler;
        if (handler(e) == kNoErr) break;
    }
}

void SimEventManager::switchFrontApplication() {
    dispatch({event::kClassApplication, event::kFrontApplicationSwitched});
}

bool SimEventManager::pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    bool registered = false;
    for (const auto& [ref, key] : hotKeys_)
        if (key.keyCode == keyCode && key.modifiers == modifiers) registered = true;
    if (!registered) return false;
    dispatch({event::kClassKeyboard, event::kHotKeyPressed});
    return true;
}

std::size_t SimEventManager::handlerCount(EventTypeSpec type) const {
    std::size_t n = 0;
    for (const auto& h : handlers_)
        if (sameType(h.type, type)) ++n;
    return n;
}

}  // namespace tarnlow::sim
