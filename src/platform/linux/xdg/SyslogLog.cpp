#include "platform/linux/xdg/SyslogLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <syslog.h>

namespace tarnlow::lnx {

SyslogLog::SyslogLog() : echo_(std::getenv("TARNLOW_LOG_STDERR") != nullptr) {
    openlog("tarnlow", LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog() { closelog(); }

void SyslogLog::log(const std::string& message) {
    // "%s": the message may hold other applications' texts.
    syslog(LOG_NOTICE, "%s", message.c_str());
    if (echo_) {
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        std::fprintf(stderr, "tarnlow: %s\n", message.c_str());
        std::fflush(stderr);
    }
}

}  // namespace tarnlow::lnx
