/*
 * Delivers one command to a running instance over a private session bus connection and sorts the
 * outcome into an Answer. send fixes a deadline for the instance and a later moment to give up
 * itself, builds the hinted call, and waits for its reply. If the other side does not know the
 * hinted method, the plain one is tried within the same time. Errors from the bus, from the
 * instance and from this side are all reduced to a D-Bus error name, from which the Answer is
 * chosen.
 */
#include "platform/linux/instance/InstanceClient.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

namespace {

// Closes before releasing, as libdbus requires of a private connection. unique_ptr does not call
// its deleter for null, so none of these three check for it.
struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
struct PendingUnref {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;

// Initializes the error before libdbus sees it and frees it on every way out of the scope.
class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }

private:
    DBusError error_;
};

bool isUtf8(const std::string& text) {
    Error error;
    // An embedded zero byte is refused first: libdbus reads a C string and would otherwise
    // silently send "a\0b" as "a".
    return text.find('\0') == std::string::npos && dbus_validate_utf8(text.c_str(), error.get());
}

// Appends one entry of the a{sv}; false when libdbus could not.
bool appendEntry(DBusMessageIter* dict, const char* key, int type, const char* signature, const void* value) {
    DBusMessageIter entry, variant;
    if (!dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) return false;
    bool ok = dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
              dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    // What was opened is closed even when the append failed. Each close therefore stands before
    // the && ok, where short-circuiting cannot skip it.
    if (ok) {
        ok = dbus_message_iter_append_basic(&variant, type, value);
        ok = dbus_message_iter_close_container(&entry, &variant) && ok;
    }
    return dbus_message_iter_close_container(dict, &entry) && ok;
}

// Builds the call with its a{sv} argument; null when libdbus runs out of memory, and the
// half-built message is then freed with call.
Message hintedCall(const std::string& service, InstanceClient::Command command, const InstanceCallHints& hints) {
    Message call(dbus_message_new_method_call(service.c_str(), InstanceClient::kObjectPath,
                                              InstanceClient::kInterface,
                                              InstanceClient::hintedMethodName(command).c_str()));
    if (!call) return nullptr;
    DBusMessageIter arguments, dict;
    dbus_message_iter_init_append(call.get(), &arguments);
    if (!dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &dict)) return nullptr;
    const dbus_int64_t deadline = hints.deadline;
    bool ok = appendEntry(&dict, "deadline", DBUS_TYPE_INT64, DBUS_TYPE_INT64_AS_STRING, &deadline);
    for (const auto& [key, text] : hints.texts) {
        if (!ok) break;
        // Text that is not UTF-8 costs only its own entry; the other hints and the deadline still
        // go out.
        if (!isUtf8(key) || !isUtf8(text)) continue;
        const char* value = text.c_str();
        ok = appendEntry(&dict, key.c_str(), DBUS_TYPE_STRING, DBUS_TYPE_STRING_AS_STRING, &value);
    }
    ok = dbus_message_iter_close_container(&arguments, &dict) && ok;
    return ok ? std::move(call) : nullptr;
}

// How a call went: its reply, or the error that came in its place from this side.
struct Outcome {
    Message reply;
    const char* failure = nullptr;

    // An ordinary method return has no error name, so this is null for a success. failure counts
    // only when there is no reply.
    const char* errorName() const { return reply ? dbus_message_get_error_name(reply.get()) : failure; }
};

// The reply to `call`, unless CLOCK_MONOTONIC (in microseconds) passes giveUpAt first.
Outcome waitForReply(DBusConnection* bus, DBusMessage* call, std::int64_t giveUpAt) {
    // Computed from the absolute moment, so a second call with the same giveUpAt gets only what
    // the first one left over.
    const std::int64_t left = giveUpAt - InstanceClient::monotonicNow();
    if (left <= 0) return {nullptr, DBUS_ERROR_NO_REPLY};
    // The instance is not started for the call: only a running one is asked.
    dbus_message_set_auto_start(call, FALSE);
    DBusPendingCall* pending = nullptr;
    // Rounded up to whole milliseconds: 2500400 microseconds left become 2501 ms and 400 become 1,
    // so libdbus's timer does not run out before giveUpAt.
    if (!dbus_connection_send_with_reply(bus, call, &pending, static_cast<int>(left / 1000) + 1))
        return {nullptr, DBUS_ERROR_NO_MEMORY};
    // libdbus reports success but leaves the pending call null when the connection is already
    // disconnected.
    if (!pending) return {nullptr, DBUS_ERROR_DISCONNECTED};
    Pending owned(pending);
    dbus_pending_call_block(pending);
    Message reply(dbus_pending_call_steal_reply(pending));
    // (A call whose time ran out gets libdbus's own NoReply error as its reply.)
    return {std::move(reply), DBUS_ERROR_NO_REPLY};
}

bool is(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

}  // namespace

InstanceClient::InstanceClient(std::string serviceName) : serviceName_(std::move(serviceName)) {}

const char* InstanceClient::methodName(Command command) {
    switch (command) {
        case Command::Reopen: return "Reopen";
        case Command::Popup: return "Popup";
        case Command::Preferences: return "Preferences";
        case Command::Quit: return "Quit";
    }
    // Reached only by a value outside the enumeration.
    return "Reopen";
}

std::string InstanceClient::hintedMethodName(Command command) {
    return std::string(methodName(command)) + "WithHints";
}

std::int64_t InstanceClient::monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole microseconds, the rest cut off: 12 s and 345678901 ns give 12345678.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::optional<std::string> InstanceClient::activationTokenFromEnvironment() {
    // The first variable that is set and not empty wins, so an empty XDG_ACTIVATION_TOKEN does not
    // hide a DESKTOP_STARTUP_ID.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = std::getenv(name); value && *value) return std::string(value);
    return std::nullopt;
}

InstanceCallHints InstanceClient::hintsFromEnvironment(Command command) {
    InstanceCallHints hints;
    // Other commands get no token, even when the environment holds one.
    if (command == Command::Popup)
        if (auto token = activationTokenFromEnvironment()) hints.texts[kActivationTokenHint] = *token;
    return hints;
}

InstanceClient::Answer InstanceClient::send(Command command, InstanceCallHints hints, int timeoutMs) const {
    Error error;
    // A connection of our own: a call may come from a program that uses the shared one too.
    Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, error.get()));
    if (!bus) return Answer::NoBus;
    // Connections from dbus_bus_get_private end the whole process on a disconnect by default; here
    // a lost bus must become an Answer.
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    // No one can own an invalid name, and libdbus must not be given one to build a message with.
    if (!dbus_validate_bus_name(serviceName_.c_str(), nullptr)) return Answer::NoInstance;

    // With the default 3000 ms the deadline lies 2750 ms ahead and the wait ends at 3000. A
    // timeout no longer than the margin puts the deadline at the present moment, not in the past.
    // A deadline set by the caller is kept, and timeoutMs then plays no part.
    if (hints.deadline == 0)
        hints.deadline =
            monotonicNow() + std::int64_t{timeoutMs > kReplyMarginMs ? timeoutMs - kReplyMarginMs : 0} * 1000;
    // The wait ends by our own clock, after the deadline and the reply's way back: never while
    // the instance may still take the call.
    const std::int64_t giveUpAt = hints.deadline + std::int64_t{kReplyMarginMs} * 1000;
    Message call = hintedCall(serviceName_, command, hints);
    if (!call) return Answer::NoBus;  // out of memory
    Outcome outcome = waitForReply(bus.get(), call.get(), giveUpAt);
    // Only this error leads to a second call. It shows that the command was not carried out, so
    // sending it again cannot do it twice.
    if (is(outcome.errorName(), DBUS_ERROR_UNKNOWN_METHOD)) {
        // A Tarnlow from before the hints: the plain method, in what time is left.
        Message plain(dbus_message_new_method_call(serviceName_.c_str(), kObjectPath, kInterface,
                                                   methodName(command)));
        if (!plain) return Answer::NoBus;
        outcome = waitForReply(bus.get(), plain.get(), giveUpAt);
    }
    if (outcome.reply && dbus_message_get_type(outcome.reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return Answer::Done;
    const char* name = outcome.errorName();
    // A refusal for lateness counts like silence: the holder is there, but the command was not
    // confirmed in time.
    if (is(name, kLateError) || is(name, DBUS_ERROR_NO_REPLY) || is(name, DBUS_ERROR_TIMEOUT) ||
        is(name, DBUS_ERROR_TIMED_OUT))
        return Answer::NoAnswer;
    if (is(name, DBUS_ERROR_SERVICE_UNKNOWN) || is(name, DBUS_ERROR_NAME_HAS_NO_OWNER))
        return Answer::NoInstance;  // nobody holds it, or it went away meanwhile
    if (is(name, DBUS_ERROR_DISCONNECTED) || is(name, DBUS_ERROR_NO_MEMORY)) return Answer::NoBus;
    // What remains is a reply with some other error, so somebody holds the name but did not accept
    // the command.
    return Answer::Refused;
}

}  // namespace tarnlow::lnx
