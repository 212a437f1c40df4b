#pragma once

#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace tarnlow::sim {

// Time moves only when someone sleeps or a test advances it; every sleep is recorded.
class SimClock : public Clock {
public:
    Duration now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleepFor(Duration duration) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
        now_ += duration;
    }
    void advance(Duration duration) {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }
    std::vector<Duration> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    Duration now_{0};
    std::vector<Duration> sleeps_;
};

}  // namespace tarnlow::sim
