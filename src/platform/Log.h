#pragma once

#include <string>

namespace tarnlow {

// The system log. Messages have no levels.
class Log {
public:
    virtual ~Log() = default;
    virtual void log(const std::string& message) = 0;
};

}  // namespace tarnlow
