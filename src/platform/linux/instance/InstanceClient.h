#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarnlow::lnx {

// What a caller tells the running instance along with a command: the entries of the hinted
// methods' a{sv}. A new hint with a text value needs no code here: the caller sets
// texts["name"], the instance's handler reads text("name").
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

// The calling side of the running instance's interface on the session bus (see
// SingleInstance, which serves it): libdbus alone, no toolkit, so that a command from the
// desktop (`tarnlow popup` on a key) costs no more than starting a small program.
class InstanceClient {
public:
    static constexpr const char* kServiceName = "org.tarnlow.Tarnlow";
    static constexpr const char* kObjectPath = "/org/tarnlow/Tarnlow";
    static constexpr const char* kInterface = "org.tarnlow.Tarnlow";
    // The error a hinted call gets when it came after its deadline.
    static constexpr const char* kLateError = "org.tarnlow.Tarnlow.Error.Late";
    // The hint that carries the desktop's activation token to a Popup.
    static constexpr const char* kActivationTokenHint = "activation-token";

    enum class Command { Reopen, Popup, Preferences, Quit };
    // How a call to the running instance went.
    enum class Answer {
        Done,        // the running instance took the command
        NoInstance,  // nobody holds the name
        NoAnswer,    // the name's holder did not answer in time
        Refused,     // the name's holder answered with an error: it is no Tarnlow
        NoBus,       // there is no session bus
    };

    static constexpr int kCallTimeoutMs = 3000;
    // How much sooner than the caller stops waiting its deadline is: the reply's way back.
    static constexpr int kReplyMarginMs = 250;

    explicit InstanceClient(std::string serviceName = kServiceName);

    // Sends a command to the instance that holds the name and waits at most timeoutMs. The
    // call carries the hints and a deadline (unless they give one, timeoutMs less the reply's
    // way back), so that a command that comes too late to be answered in time is not done at
    // all; the wait ends that much after the deadline. A running instance from before the
    // hints gets the plain method. Hints the bus cannot carry (text that is no UTF-8) are left
    // out.
    Answer send(Command command, InstanceCallHints hints = {}, int timeoutMs = kCallTimeoutMs) const;

    const std::string& serviceName() const { return serviceName_; }

    static const char* methodName(Command command);
    // The hinted method of a command: its name followed by "WithHints".
    static std::string hintedMethodName(Command command);
    // Now on CLOCK_MONOTONIC, in microseconds.
    static std::int64_t monotonicNow();
    // The activation token the desktop gave this process (xdg-activation's
    // XDG_ACTIVATION_TOKEN, or the startup notification's DESKTOP_STARTUP_ID); nothing without.
    static std::optional<std::string> activationTokenFromEnvironment();
    // The hints of a command this process was started to send: for a Popup, the desktop's
    // activation token, with which the pop-up may take the focus.
    static InstanceCallHints hintsFromEnvironment(Command command);

private:
    std::string serviceName_;
};

}  // namespace tarnlow::lnx
