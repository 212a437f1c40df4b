#pragma once

#include "platform/Clock.h"

namespace tarnlow::lnx {

// The steady clock; sleeping blocks the calling thread.
class SystemClock : public Clock {
public:
    Duration now() override;
    void sleepFor(Duration duration) override;
};

}  // namespace tarnlow::lnx
