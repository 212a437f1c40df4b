#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace tarnlow::sim {

// Records every message; safe from any thread.
class SimLog : public Log {
public:
    void log(const std::string& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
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
};

}  // namespace tarnlow::sim
