/*
 * Collects log messages in a list guarded by a mutex and passes each one on to an optional hook.
 * Readers get copies, so they can go through the result while other threads keep logging.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Log.h"

namespace tarnlow::sim {

// Records every message with its priority; safe from any thread.
class SimLog : public Log {
public:
    void log(const std::string& message) override { log(LogPriority::Notice, message); }
    // The hook is copied under the lock and called after it is released. Calling it inside would
    // deadlock as soon as the hook logged or read messages(), since the mutex is not recursive. A
    // message is already recorded when its hook runs.
    void log(LogPriority priority, const std::string& message) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            entries_.emplace_back(priority, message);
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
        std::vector<std::string> texts;
        for (const auto& entry : entries_) texts.push_back(entry.second);
        return texts;
    }
    std::vector<std::pair<LogPriority, std::string>> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<LogPriority, std::string>> entries_;
    std::function<void(const std::string&)> hook_;
};

}  // namespace tarnlow::sim
