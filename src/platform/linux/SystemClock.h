#pragma once

#include "platform/Clock.h"

namespace tarnlow::lnx {

// The steady clock; timers are Qt timers of the thread's event loop (the main thread's).
class SystemClock : public Clock {
public:
    Duration now() override;
    std::unique_ptr<Timer> startTimer(Duration delay, std::function<void()> fired) override;
};

}  // namespace tarnlow::lnx
