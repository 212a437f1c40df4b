#pragma once

#include <chrono>

namespace tarnlow {

class Clock {
public:
    using Duration = std::chrono::duration<double>;
    virtual ~Clock() = default;
    // Seconds since an arbitrary start.
    virtual Duration now() = 0;
    // Blocks the calling thread. The simulated clock only advances its time.
    virtual void sleepFor(Duration duration) = 0;
};

}  // namespace tarnlow
