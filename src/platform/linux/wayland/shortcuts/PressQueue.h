#pragma once

#include <deque>
#include <functional>
#include <memory>

namespace tarnlow::lnx {

// Presses reported by a desktop, run one at a time: one that comes while another's call runs
// (the pop-up menu runs a nested event loop) waits until that call has returned.
class PressQueue {
public:
    PressQueue() = default;
    PressQueue(const PressQueue&) = delete;
    PressQueue& operator=(const PressQueue&) = delete;

    void post(std::function<void()> call) {
        queue_.push_back(std::move(call));
        if (dispatching_) return;
        dispatching_ = true;
        // The queue's owner may go inside a call (the program quits from the pop-up).
        std::weak_ptr<bool> alive = alive_;
        while (!queue_.empty()) {
            auto next = std::move(queue_.front());
            queue_.pop_front();
            next();
            if (alive.expired()) return;
        }
        dispatching_ = false;
    }

private:
    std::deque<std::function<void()>> queue_;
    bool dispatching_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnlow::lnx
