#include "platform/linux/SystemClock.h"

#include <thread>

namespace tarnlow::lnx {

Clock::Duration SystemClock::now() {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleepFor(Duration duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace tarnlow::lnx
