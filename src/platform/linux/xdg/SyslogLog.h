#pragma once

#include <string>

#include "platform/Log.h"

namespace tarnlow::lnx {

// The system log through syslog(3) under the ident "tarnlow". With TARNLOW_LOG_STDERR set in
// the environment every message is also written to standard error.
class SyslogLog : public Log {
public:
    SyslogLog();
    ~SyslogLog() override;
    void log(const std::string& message) override;

private:
    bool echo_ = false;
};

}  // namespace tarnlow::lnx
