#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tarnlow::lnx {

class SingleInstanceService;

// One running instance per user session: the first instance holds a name on the session bus
// and offers a small interface there (org.tarnlow.Tarnlow on /org/tarnlow/Tarnlow):
//   Reopen       what a second launch asks: show the preferences
//   Popup        pop the mirror up at the pointer, as the hot key does
//   Preferences  show the preferences
//   Quit         quit as the Quit command does
// Every method answers at once, with no arguments and no result; the work follows from the
// event loop. Needs the Q(Core)Application to exist.
class SingleInstance {
public:
    static constexpr const char* kServiceName = "org.tarnlow.Tarnlow";
    static constexpr const char* kObjectPath = "/org/tarnlow/Tarnlow";
    static constexpr const char* kInterface = "org.tarnlow.Tarnlow";

    enum class Command { Reopen, Popup, Preferences, Quit };
    // How a call to the running instance went.
    enum class Answer {
        Done,        // the running instance took the command
        NoInstance,  // nobody holds the name
        NoAnswer,    // the name's holder did not answer in time
        Refused,     // the name's holder answered with an error: it is no Tarnlow
        NoBus,       // there is no session bus
    };

    explicit SingleInstance(std::string serviceName = kServiceName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False: another program of this session holds the name. Without a session bus there is
    // nothing to hold, and the program runs (true).
    bool claim();
    // Sends a command to the instance that holds the name; waits at most timeoutMs.
    Answer send(Command command, int timeoutMs = kCallTimeoutMs) const;
    // True when the running instance answered.
    bool askRunningInstanceToReopen() { return send(Command::Reopen) == Answer::Done; }
    // Runs on the main thread, from the event loop, for every command that arrives.
    void setCommandHandler(std::function<void(Command)> handler);
    // Runs for every Reopen (kept for callers that only reopen).
    void setReopenHandler(std::function<void()> handler);

    bool isClaimed() const { return claimed_; }
    const std::string& serviceName() const { return serviceName_; }

    static constexpr int kCallTimeoutMs = 3000;
    static const char* methodName(Command command);

private:
    std::string serviceName_;
    std::unique_ptr<SingleInstanceService> service_;
    std::function<void(Command)> handler_;
    bool claimed_ = false;
};

}  // namespace tarnlow::lnx
