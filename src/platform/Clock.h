#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tarnlow {

// A one-shot timer of the event loop; destroying it before it fires cancels it.
class Timer {
public:
    virtual ~Timer() = default;
};

// Time, and timers that fire on the main thread from the event loop: nothing waits by sleeping
// the main thread, so every event is handled while a timer runs.
class Clock {
public:
    using Duration = std::chrono::duration<double>;
    virtual ~Clock() = default;
    // Seconds since an arbitrary start.
    virtual Duration now() = 0;
    // Calls fired once, after the delay, from the event loop; never from inside this call,
    // even for a delay of 0.
    virtual std::unique_ptr<Timer> startTimer(Duration delay, std::function<void()> fired) = 0;
};

}  // namespace tarnlow
