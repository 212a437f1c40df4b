#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Clock.h"

namespace tarnlow::sim {

// Time moves only when a test advances it; timers fire then, in the order they fall due, at
// their exact time.
class SimClock : public Clock {
public:
    Duration now() override;
    std::unique_ptr<Timer> startTimer(Duration delay, std::function<void()> fired) override;

    // Moves time forward, firing every timer that falls due on the way (timers they start
    // included).
    void advance(Duration duration);
    // Fires timers, moving time to each, until none is pending (at most `limit` of them).
    void runTimers(int limit = 1000);
    std::size_t pendingTimers() const;

private:
    struct Pending {
        std::function<void()> fired;
    };
    // Fires the earliest timer due at or before `until`; false when there is none.
    bool fireNext(Duration until);

    mutable std::mutex mutex_;
    Duration now_{0};
    // By due time, then by start order.
    std::map<std::pair<double, std::uint64_t>, Pending> timers_;
    std::uint64_t nextSerial_ = 0;
    std::shared_ptr<SimClock*> self_ = std::make_shared<SimClock*>(this);
};

}  // namespace tarnlow::sim
