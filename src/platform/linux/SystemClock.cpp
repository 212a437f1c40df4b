#include "platform/linux/SystemClock.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

namespace tarnlow::lnx {

namespace {

class QtTimer : public Timer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> fired) : fired_(std::move(fired)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            // The call may destroy this timer: nothing of it is touched afterwards.
            auto call = std::move(fired_);
            if (call) call();
        });
        timer_.start(delay);
    }

private:
    std::function<void()> fired_;
    QTimer timer_;
};

}  // namespace

Clock::Duration SystemClock::now() {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<Timer> SystemClock::startTimer(Duration delay, std::function<void()> fired) {
    // Whole milliseconds, rounded up: a timer never fires early.
    const double ms = std::ceil(std::clamp(delay.count(), 0.0, 86400.0) * 1000.0);
    return std::make_unique<QtTimer>(std::chrono::milliseconds(static_cast<long long>(ms)),
                                     std::move(fired));
}

}  // namespace tarnlow::lnx
