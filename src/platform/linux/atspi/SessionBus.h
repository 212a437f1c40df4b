#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace tarnlow::lnx {

// A D-Bus message held by this process; null when absent.
struct DBusMessageRelease {
    void operator()(DBusMessage* message) const;
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageRelease>;

// A private connection to the session bus, for the menus and actions that applications publish
// there themselves. Every wait ends at the caller's deadline; nothing on the bus can hold a
// caller longer. Safe to call from several threads at once.
class SessionBus {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Empty address: $DBUS_SESSION_BUS_ADDRESS. Only Unix socket addresses are used.
    explicit SessionBus(std::string address = {});
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Sends every call before awaiting any reply, and gives the replies in the calls' order; a
    // call that failed, gave an error or was not answered by the deadline gives null.
    std::vector<DBusMessagePtr> callAll(std::vector<DBusMessagePtr> calls, Deadline deadline);
    // Sends a call whose answer nobody waits for.
    void send(DBusMessagePtr call);
    // Where the signals go that arrived meanwhile (those the match rules sent for let through),
    // handed over after the replies of each callAll: what a peer signalled before it answered
    // is known once its answer is. Called on the thread of that callAll, without locks held.
    using SignalHandler = std::function<void(DBusMessage*)>;
    void setSignalHandler(SignalHandler handler);

    // A method call, or null when the names are not valid D-Bus names.
    static DBusMessagePtr methodCall(const std::string& destination, const std::string& path,
                                     const char* interface, const char* method);

private:
    // The connection, opened (again) when needed; null when the bus cannot be reached.
    DBusConnection* connection(Deadline deadline);

    std::string address_;
    std::mutex mutex_;
    DBusConnection* connection_ = nullptr;
    SignalHandler signals_;
};

}  // namespace tarnlow::lnx
