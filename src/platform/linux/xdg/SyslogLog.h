#pragma once

#include <string>

#include "platform/Log.h"

namespace tarnlow::lnx {

// The system log through syslog(3) under the ident "tarnlow" (journalctl -t tarnlow). With
// echoing on (tarnlow --verbose, or TARNLOW_LOG_STDERR in the environment) every message is
// also written to standard error.
class SyslogLog : public Log {
public:
    SyslogLog();
    ~SyslogLog() override;
    void log(const std::string& message) override;
    void log(LogPriority priority, const std::string& message) override;

    // For every log of the process from now on.
    static void setEchoToStandardError(bool on);
    static int syslogPriority(LogPriority priority);

private:
    bool echo_ = false;
};

}  // namespace tarnlow::lnx
