#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnlow {

using UserInfo = std::map<std::string, long long>;

struct Notification {
    std::string name;
    const void* sender = nullptr;
    UserInfo userInfo;
};

// Synchronous: every observer has run when post() returns. Main thread only.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // With a sender, only notifications from that sender are delivered.
    void addObserver(std::string name, const void* sender, Observer observer);
    void post(const Notification& notification);
    // The last notification posted under the name, for an observer that comes late.
    std::optional<Notification> lastPosted(const std::string& name) const;

private:
    std::map<std::string, Notification> last_;
    struct Entry {
        std::string name;
        const void* sender;
        Observer observer;
    };
    std::vector<Entry> entries_;
};

}  // namespace tarnlow
