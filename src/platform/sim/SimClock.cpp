/*
 * Keeps a simulated time and a map of pending callbacks sorted by due time, then serial.
 * startTimer() adds an entry, and the handle it returns erases that entry when destroyed.
 * advance() and runTimers() both loop over fireNext(), which runs one callback per call.
 */
#include "platform/sim/SimClock.h"

#include <limits>

namespace tarnlow::sim {

namespace {

class SimTimer : public Timer {
public:
    SimTimer(std::weak_ptr<SimClock*> clock, std::function<void(SimClock&)> cancel)
        : clock_(std::move(clock)), cancel_(std::move(cancel)) {}
    ~SimTimer() override {
        if (auto clock = clock_.lock()) cancel_(**clock);
    }

private:
    std::weak_ptr<SimClock*> clock_;
    std::function<void(SimClock&)> cancel_;
};

}  // namespace

Clock::Duration SimClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

std::unique_ptr<Timer> SimClock::startTimer(Duration delay, std::function<void()> fired) {
    std::lock_guard lock(mutex_);
    // The serial keeps keys unique, so timers due at the same time fire in start order. A negative
    // delay counts as zero.
    const auto key = std::make_pair((now_ + std::max(delay, Duration(0))).count(), nextSerial_++);
    timers_[key] = Pending{std::move(fired)};
    return std::make_unique<SimTimer>(self_, [key](SimClock& clock) {
        std::lock_guard inner(clock.mutex_);
        clock.timers_.erase(key);
    });
}

bool SimClock::fireNext(Duration until) {
    std::function<void()> fired;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first.first > until.count()) return false;
        auto it = timers_.begin();
        now_ = std::max(now_, Duration(it->first.first));
        fired = std::move(it->second.fired);
        timers_.erase(it);
    }
    // The lock is released and the entry erased by now, so the callback can read the time, start
    // timers or drop its own handle without deadlock.
    if (fired) fired();
    return true;
}

void SimClock::advance(Duration duration) {
    // From 0 with timers due at 1 and 3, advance(2) fires the first at 1 and ends at 2.
    const Duration until = now() + duration;
    while (fireNext(until)) {
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, until);
}

void SimClock::runTimers(int limit) {
    for (int i = 0; i < limit && fireNext(Duration(std::numeric_limits<double>::infinity())); ++i) {
    }
}

std::size_t SimClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace tarnlow::sim
