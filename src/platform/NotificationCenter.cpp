/*
 * Delivers notifications on the caller's stack, in the order observers were added, and remembers
 * the latest one per name.
 */
#include "platform/NotificationCenter.h"

namespace tarnlow {

void NotificationCenter::addObserver(std::string name, const void* sender, Observer observer) {
    entries_.push_back({std::move(name), sender, std::move(observer)});
}

void NotificationCenter::post(const Notification& notification) {
    // Stored before delivery, so an observer calling lastPosted no longer gets the previous one.
    last_.insert_or_assign(notification.name, notification);
    // Observers added while posting hear the next notification, not this one.
    const auto count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A copy, because an observer that adds another may reallocate entries_ while its own
        // function is still running.
        const auto entry = entries_[i];
        if (entry.name != notification.name) continue;
        if (entry.sender && entry.sender != notification.sender) continue;
        entry.observer(notification);
    }
}

std::optional<Notification> NotificationCenter::lastPosted(const std::string& name) const {
    auto it = last_.find(name);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

}  // namespace tarnlow
