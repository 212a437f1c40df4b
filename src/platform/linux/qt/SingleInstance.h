#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QDBusConnection;
class QDBusMessage;

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

class SingleInstanceService;

// What a caller tells the running instance along with a command (see SingleInstance): the
// entries of the hinted methods' a{sv}. A new hint with a text value needs no code here: the
// caller sets texts["name"], the handler reads text("name").
struct InstanceCallHints {
    // "deadline" (int64): the moment, in microseconds of CLOCK_MONOTONIC (one clock for
    // all processes of a boot), after which the caller has given up. 0: none.
    std::int64_t deadline = 0;
    // Every hint with a text value, by name.
    std::map<std::string, std::string> texts;

    std::string text(const std::string& name) const {
        auto it = texts.find(name);
        return it == texts.end() ? std::string() : it->second;
    }
};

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
    static constexpr const char* kServiceName = "org.tarnlow.Tarnlow";
    static constexpr const char* kObjectPath = "/org/tarnlow/Tarnlow";
    static constexpr const char* kInterface = "org.tarnlow.Tarnlow";
    // The error a hinted call gets when it came after its deadline.
    static constexpr const char* kLateError = "org.tarnlow.Tarnlow.Error.Late";

    enum class Command { Reopen, Popup, Preferences, Quit };
    // How a call to the running instance went.
    enum class Answer {
        Done,        // the running instance took the command
        NoInstance,  // nobody holds the name
        NoAnswer,    // the name's holder did not answer in time
        Refused,     // the name's holder answered with an error: it is no Tarnlow
        NoBus,       // there is no session bus
    };

    using CallHints = InstanceCallHints;
    using CommandHandler = std::function<void(Command, const CallHints&)>;

    explicit SingleInstance(std::string serviceName = kServiceName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False: another program of this session holds the name. Without a session bus there is
    // nothing to hold, and the program runs (true).
    bool claim();
    // Sends a command to the instance that holds the name and waits at most timeoutMs. The
    // call carries the hints and a deadline (unless they give one, timeoutMs less the reply's
    // way back), so that a command that comes too late to be answered in time is not done at
    // all; the wait ends that much after the deadline.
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

    static constexpr int kCallTimeoutMs = 3000;
    // How much sooner than the caller stops waiting its deadline is: the reply's way back.
    static constexpr int kReplyMarginMs = 250;
    static const char* methodName(Command command);
    // The hinted method of a command: its name followed by "WithHints".
    static std::string hintedMethodName(Command command);
    // Now on CLOCK_MONOTONIC, in microseconds.
    static std::int64_t monotonicNow();

private:
    // The reply to `call`, or NoReply once CLOCK_MONOTONIC (in microseconds) passes giveUpAt.
    static QDBusMessage waitForReply(QDBusConnection& bus, const QDBusMessage& call, std::int64_t giveUpAt);

    std::string serviceName_;
    std::unique_ptr<SingleInstanceService> service_;
    CommandHandler handler_;
    Log* log_ = nullptr;
    bool claimed_ = false;
};

}  // namespace tarnlow::lnx
