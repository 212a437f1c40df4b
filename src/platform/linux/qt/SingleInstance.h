#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/instance/InstanceClient.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

class SingleInstanceService;

// One running instance per user session: the first instance holds a name on the session bus
// and offers a small interface there (org.tarnlow.Tarnlow on /org/tarnlow/Tarnlow):
//   Reopen       what a second launch asks: show the preferences
//   Popup        pop the mirror up at the pointer, as the hot key does
//   Preferences  show the preferences
//   Quit         quit as the Quit command does
// and the same four with hints, an a{sv} (ReopenWithHints and so on; see CallHints).
// Every method answers at once, with no result; the work follows from the event loop. Calls
// of one kind that come faster than a person can make them are folded into one. Needs the
// Q(Core)Application to exist.
class SingleInstance {
public:
    static constexpr const char* kServiceName = InstanceClient::kServiceName;
    static constexpr const char* kObjectPath = InstanceClient::kObjectPath;
    static constexpr const char* kInterface = InstanceClient::kInterface;
    static constexpr const char* kLateError = InstanceClient::kLateError;

    using Command = InstanceClient::Command;
    using Answer = InstanceClient::Answer;
    using CallHints = InstanceCallHints;
    using CommandHandler = std::function<void(Command, const CallHints&)>;

    explicit SingleInstance(std::string serviceName = kServiceName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False: another program of this session holds the name. Without a session bus there is
    // nothing to hold, and the program runs (true).
    bool claim();
    // Sends a command to the instance that holds the name (see InstanceClient::send).
    Answer send(Command command, CallHints hints = {}, int timeoutMs = kCallTimeoutMs) const;
    // True when the running instance answered.
    bool askRunningInstanceToReopen() { return send(Command::Reopen) == Answer::Done; }
    // Runs on the main thread, from the event loop, for every command that is done.
    void setCommandHandler(CommandHandler handler);
    // Runs for every Reopen (kept for callers that only reopen).
    void setReopenHandler(std::function<void()> handler);
    // Where dropped calls are told of; none by default.
    void setLog(Log* log);

    bool isClaimed() const { return claimed_; }
    const std::string& serviceName() const { return serviceName_; }

    static constexpr int kCallTimeoutMs = InstanceClient::kCallTimeoutMs;
    static const char* methodName(Command command) { return InstanceClient::methodName(command); }
    static std::string hintedMethodName(Command command) { return InstanceClient::hintedMethodName(command); }
    static std::int64_t monotonicNow() { return InstanceClient::monotonicNow(); }

private:
    std::string serviceName_;
    std::unique_ptr<SingleInstanceService> service_;
    CommandHandler handler_;
    Log* log_ = nullptr;
    bool claimed_ = false;
};

}  // namespace tarnlow::lnx
