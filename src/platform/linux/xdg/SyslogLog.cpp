/*
 * Sends each message to syslog with a mapped priority and, when echoing is on, to standard error
 * as well. Echoing is switched on per object by the environment at construction, or for the
 * process through a shared atomic flag.
 */
#include "platform/linux/xdg/SyslogLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <syslog.h>

namespace tarnlow::lnx {

namespace {
std::atomic<bool> echoAll{false};

const char* label(LogPriority priority) {
    switch (priority) {
        case LogPriority::Error: return "error: ";
        case LogPriority::Warning: return "warning: ";
        default: return "";
    }
}
}  // namespace

SyslogLog::SyslogLog() : echo_(std::getenv("TARNLOW_LOG_STDERR") != nullptr) {
    openlog("tarnlow", LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog() { closelog(); }

void SyslogLog::setEchoToStandardError(bool on) { echoAll = on; }

int SyslogLog::syslogPriority(LogPriority priority) {
    switch (priority) {
        case LogPriority::Error: return LOG_ERR;
        case LogPriority::Warning: return LOG_WARNING;
        case LogPriority::Notice: return LOG_NOTICE;
        case LogPriority::Info: return LOG_INFO;
    }
    // A value not named above is still logged, as a notice.
    return LOG_NOTICE;
}

void SyslogLog::log(const std::string& message) { log(LogPriority::Notice, message); }

void SyslogLog::log(LogPriority priority, const std::string& message) {
    // "%s": the message may hold other applications' texts.
    syslog(syslogPriority(priority), "%s", message.c_str());
    if (echo_ || echoAll) {
        // One lock for every instance, held across the write and its flush.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        std::fprintf(stderr, "tarnlow: %s%s\n", label(priority), message.c_str());
        std::fflush(stderr);
    }
}

}  // namespace tarnlow::lnx
