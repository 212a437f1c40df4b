#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace tarnlow::sim {

// Records every message; safe from any thread.
class SimLog : public Log {
public:
    void log(const std::string& message) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
            hook = hook_;
        }
        if (hook) hook(message);
    }
    // Called with every message, outside the lock, on the logging thread.
    void setHook(std::function<void(const std::string&)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::function<void(const std::string&)> hook_;
};

}  // namespace tarnlow::sim
