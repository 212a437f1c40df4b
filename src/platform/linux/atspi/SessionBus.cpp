/*
 * Sends method calls over one private libdbus connection and collects their replies against a
 * shared deadline. callAll borrows the connection under the mutex, sends and waits without it,
 * then hands the signals that queued up meanwhile to the handler; send works under the mutex
 * throughout and waits for no answer. Both get the connection from one method that expects the
 * mutex to be held and opens a new connection when the old one is lost.
 */
#include "platform/linux/atspi/SessionBus.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

namespace {

// Clamped to 0 through 60000, so a deadline 90 s ahead gives 60000 and one already past gives 0,
// not a negative number, which libdbus would read as its default timeout.
int remainingMs(SessionBus::Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// A private connection must be closed before its last reference goes. The pointer is taken by
// reference and nulled, so closing twice does no harm.
void closeConnection(DBusConnection*& c) {
    if (!c) return;
    dbus_connection_close(c);
    dbus_connection_unref(c);
    c = nullptr;
}

// What queued up besides the replies: the signals asked for, and the bus's own (NameAcquired
// and the like), which are dropped.
std::vector<DBusMessagePtr> takeSignals(DBusConnection* c) {
    std::vector<DBusMessagePtr> signals;
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
        // A popped message belongs to the caller; held frees those that are not kept.
        DBusMessagePtr held(m);
        const char* sender = dbus_message_get_sender(m);
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL && !(sender && std::string(sender) == DBUS_SERVICE_DBUS))
            signals.push_back(std::move(held));
    }
    return signals;
}

}  // namespace

void DBusMessageRelease::operator()(DBusMessage* message) const {
    if (message) dbus_message_unref(message);
}

SessionBus::SessionBus(std::string address) : address_(std::move(address)) {
    dbus_threads_init_default();
    if (address_.empty())
        if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address_ = env;
}

SessionBus::~SessionBus() { closeConnection(connection_); }

DBusMessagePtr SessionBus::methodCall(const std::string& destination, const std::string& path,
                                      const char* interface, const char* method) {
    // libdbus treats a malformed name as a programming error, so both are checked before it sees
    // them.
    if (!dbus_validate_bus_name(destination.c_str(), nullptr) || !dbus_validate_path(path.c_str(), nullptr))
        return nullptr;
    return DBusMessagePtr(dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, method));
}

DBusConnection* SessionBus::connection(Deadline deadline) {
    // The caller holds mutex_. A live connection is returned at once, without looking at the
    // deadline.
    if (connection_ && dbus_connection_get_is_connected(connection_)) return connection_;
    closeConnection(connection_);
    // A session bus elsewhere than on a local socket is not one we talk to.
    if (address_.rfind("unix:", 0) != 0) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address_.c_str(), &error);
    dbus_error_free(&error);
    if (!c) return nullptr;
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // The bus's greeting, bounded like every other call.
    DBusMessagePtr hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    // At least 1 ms, even when opening the socket used up the time. The error can be passed again
    // because dbus_error_free also reinitializes it.
    DBusMessage* reply = hello ? dbus_connection_send_with_reply_and_block(c, hello.get(), std::max(1, remainingMs(deadline)), &error) : nullptr;
    const char* name = nullptr;
    // A connection opened by address has to be told its unique name by hand. The name points into
    // the reply, so it is used before the reply is released.
    const bool ok = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                    dbus_bus_set_unique_name(c, name);
    dbus_error_free(&error);
    if (reply) dbus_message_unref(reply);
    if (!ok) {
        closeConnection(c);
        return nullptr;
    }
    connection_ = c;
    return connection_;
}

std::vector<DBusMessagePtr> SessionBus::callAll(std::vector<DBusMessagePtr> calls, Deadline deadline) {
    std::vector<DBusMessagePtr> replies(calls.size());
    DBusConnection* c = nullptr;
    {
        std::lock_guard lock(mutex_);
        c = connection(deadline);
        // A reference of our own keeps the connection object valid should another thread replace
        // connection_ while this one waits unlocked.
        if (c) dbus_connection_ref(c);
    }
    if (!c) return replies;
    std::vector<DBusPendingCall*> pending(calls.size(), nullptr);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Taken anew for each call, so that all time limits end at the same deadline. Calls
        // reached after it are not sent and stay null at their index.
        const int timeout = remainingMs(deadline);
        if (!calls[i] || timeout <= 0) continue;
        if (!dbus_connection_send_with_reply(c, calls[i].get(), &pending[i], timeout)) pending[i] = nullptr;
    }
    // Each pending call ends by its own time limit, which ends at the deadline.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!pending[i]) continue;
        // Replies to the other calls are taken in while this one blocks, so waiting in index order
        // does not add up the time limits.
        dbus_pending_call_block(pending[i]);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending[i]);
        dbus_pending_call_unref(pending[i]);
        if (!reply) continue;
        // Error replies, libdbus's own for a timeout among them, are released here and leave null.
        if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
            replies[i].reset(reply);
        else
            dbus_message_unref(reply);
    }
    auto signals = takeSignals(c);
    dbus_connection_unref(c);
    SignalHandler handler;
    {
        // The handler is copied under the lock and called outside it, so it may itself call into
        // this object without a deadlock.
        std::lock_guard lock(mutex_);
        handler = signals_;
    }
    if (handler)
        for (const auto& signal : signals) handler(signal.get());
    return replies;
}

void SessionBus::setSignalHandler(SignalHandler handler) {
    std::lock_guard lock(mutex_);
    signals_ = std::move(handler);
}

void SessionBus::send(DBusMessagePtr call) {
    if (!call) return;
    std::lock_guard lock(mutex_);
    // The short deadline matters only when a connection has to be opened: it bounds the greeting,
    // which waits while mutex_ is held.
    DBusConnection* c = connection(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    if (!c) return;
    dbus_message_set_no_reply(call.get(), TRUE);
    // Written without waiting; what the socket does not take now goes out with the next call.
    dbus_connection_send(c, call.get(), nullptr);
}

}  // namespace tarnlow::lnx
