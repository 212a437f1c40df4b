#pragma once

#include <string>

namespace tarnlow {

// How much a message matters, as the system log ranks it.
enum class LogPriority { Error, Warning, Notice, Info };

// The system log.
class Log {
public:
    virtual ~Log() = default;
    // A message of notice priority.
    virtual void log(const std::string& message) = 0;
    // A log that knows no priorities takes every message as a notice.
    virtual void log(LogPriority priority, const std::string& message) {
        (void)priority;
        log(message);
    }
    void error(const std::string& message) { log(LogPriority::Error, message); }
    void warning(const std::string& message) { log(LogPriority::Warning, message); }
    void info(const std::string& message) { log(LogPriority::Info, message); }
};

}  // namespace tarnlow
