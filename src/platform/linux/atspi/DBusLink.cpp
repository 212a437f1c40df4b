/*
 * Opens private D-Bus connections under a deadline and matches replies to requests by serial, for
 * several threads at once. send() notes a serial in awaited_; in collect() one waiting thread
 * becomes the reader, whose pump() moves the bytes and whose route() files the awaited replies in
 * replies_, where each thread finds its own. The mutex guards these tables and the reading_ and
 * closed_ flags, and is released while the socket is polled. A bus has to be greeted with Hello
 * before other calls, a direct peer only authenticated.
 */
#include "platform/linux/atspi/DBusLink.h"

#include <algorithm>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <unistd.h>

namespace tarnlow::lnx {

namespace {

// While nobody else sends, one wait polls until its deadline; slices keep it responsive to
// what other threads queue meanwhile.
constexpr std::chrono::milliseconds kPollSlice{20};
// Senders whose last reply is remembered, before they are all forgotten.
constexpr std::size_t kSendersHeard = 256;

// libdbus connects a Unix socket with a blocking connect(), which a socket that never accepts
// holds forever. A timer signal to the connecting thread cuts it off at the deadline.
int interruptSignal() { return SIGRTMIN + 5; }

// Empty, yet it has to be installed: a real-time signal at its default action would end the
// process, and an ignored one would not interrupt connect().
void ignoreInterrupt(int) {}

// Claims the signal once for the whole process. If it is ignored or has another handler it is left
// alone, and openBefore() then connects without a timer.
bool interruptInstalled() {
    static const bool installed = [] {
        struct sigaction old {};
        if (::sigaction(interruptSignal(), nullptr, &old) != 0) return false;
        if (old.sa_handler == ignoreInterrupt) return true;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return false;  // someone else's
        struct sigaction action {};
        action.sa_handler = ignoreInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the interrupted connect() fails
        return ::sigaction(interruptSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// A zero it_value would disarm the timer instead of firing it, so a deadline already past becomes
// 1 ns. Otherwise 1,500,000,000 ns gives tv_sec 1 and tv_nsec 500,000,000.
timespec toTimespec(std::chrono::nanoseconds d) {
    if (d.count() <= 0) d = std::chrono::nanoseconds(1);
    timespec t{};
    t.tv_sec = static_cast<time_t>(d.count() / 1000000000);
    t.tv_nsec = static_cast<long>(d.count() % 1000000000);
    return t;
}

// The timer is aimed at the calling thread, since a signal to the process could land on another
// one and leave connect() blocked. The caller owns the result, which is null on failure.
DBusConnection* openBefore(const std::string& address, Deadline deadline) {
    timer_t timer{};
    bool armed = false;
    if (interruptInstalled()) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = interruptSignal();
        event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, which glibc names only so
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
            itimerspec spec{};
            spec.it_value = toTimespec(deadline - std::chrono::steady_clock::now());
            // Again and again, in case the first signal came just before the connect() began.
            spec.it_interval = toTimespec(kPollSlice);
            armed = ::timer_settime(timer, 0, &spec, nullptr) == 0;
            if (!armed) ::timer_delete(timer);
        }
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    // Deleted at once, or its signals would go on interrupting this thread's later system calls.
    if (armed) ::timer_delete(timer);
    if (c) dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
}

// Rounded up, since a remainder of 0.4 ms cut to 0 would make the waiting loops spin. 500 ms left
// gives 20, 7.2 ms gives 8, a past deadline 0.
int millisecondsUntil(Deadline until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, kPollSlice.count()));
}

}  // namespace

DBusLink::DBusLink(DBusConnection* connection, std::string peerName)
    : connection_(connection), peerName_(std::move(peerName)) {}

DBusLink::~DBusLink() = default;

std::shared_ptr<DBusLink> DBusLink::openBus(const std::string& address, Deadline deadline) {
    return openBuses({address}, deadline)[0];
}

std::vector<std::shared_ptr<DBusLink>> DBusLink::openBuses(const std::vector<std::string>& addresses,
                                                           Deadline deadline, const Then& then) {
    // Every greeting goes out before any is awaited: the daemons authenticate and answer at once.
    std::vector<std::shared_ptr<DBusLink>> links(addresses.size());
    // 0 stands for a greeting that was not sent: collect() reports it as Closed at once, and the
    // second loop drops the link.
    std::vector<std::uint32_t> hellos(addresses.size(), 0);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        DBusConnection* c = openBefore(addresses[i], deadline);
        if (!c) continue;
        links[i].reset(new DBusLink(c, {}));
        Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
        if (hello) hellos[i] = links[i]->send(hello.get());
        if (hellos[i] && then) then(i, links[i]);
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i]) continue;
        auto replies = links[i]->collect({hellos[i]}, deadline);
        const char* name = nullptr;
        DBusMessage* reply = replies[0].message.get();
        // An error reply, a timeout, a lost connection and a name libdbus refuses all end in the
        // same reset.
        if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
            !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
            !dbus_bus_set_unique_name(links[i]->connection_.get(), name))
            links[i].reset();
    }
    return links;
}

std::shared_ptr<DBusLink> DBusLink::openPeer(const std::string& address, const std::string& peerName,
                                             Deadline deadline) {
    DBusConnection* c = openBefore(address, deadline);
    if (!c) return nullptr;
    std::shared_ptr<DBusLink> link(new DBusLink(c, peerName));
    if (!link->authenticate(deadline)) return nullptr;
    return link;
}

// Pumps without claiming reading_, which holds only because openPeer() has not handed the link out
// yet, so no other thread can be reading.
bool DBusLink::authenticate(Deadline deadline) {
    DBusConnection* c = connection_.get();
    while (!dbus_connection_get_is_authenticated(c)) {
        if (!dbus_connection_get_is_connected(c) || std::chrono::steady_clock::now() >= deadline) return false;
        pump(deadline);
    }
    return dbus_connection_get_is_connected(c);
}

void DBusLink::setHeard(Heard heard) {
    std::lock_guard lock(mutex_);
    heard_ = std::move(heard);
}

// The serial is noted under the same lock as the sending: another thread may read the reply at
// once, and route() would drop it if awaited_ did not list it yet.
std::uint32_t DBusLink::send(DBusMessage* message) {
    if (!message) return 0;
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    dbus_uint32_t serial = 0;
    // Queued (and written as far as the socket takes it) without waiting.
    if (!dbus_connection_send(connection_.get(), message, &serial) || serial == 0) return 0;
    awaited_.insert(serial);
    return serial;
}

// One turn, of one slice at most. The mutex must not be held here, because route() takes it.
void DBusLink::pump(Deadline until) {
    DBusConnection* c = connection_.get();
    std::vector<Message> arrived;
    int fd = -1;
    if (dbus_connection_get_is_connected(c) && dbus_connection_get_socket(c, &fd) && fd >= 0) {
        // Authentication goes by turns, and ours may be due before anything can be read.
        const bool authenticated = dbus_connection_get_is_authenticated(c);
        if (!authenticated) dbus_connection_read_write(c, 0);
        pollfd p{fd, POLLIN, 0};
        // Asked for only when something is queued: a socket is nearly always writable, and POLLOUT
        // would end each poll at once.
        if (dbus_connection_has_messages_to_send(c)) p.events |= POLLOUT;
        // Until something can be read or written.
        if (::poll(&p, 1, millisecondsUntil(until)) > 0 || !authenticated) dbus_connection_read_write(c, 0);
    } else {
        dbus_connection_read_write(c, 0);
    }
    while (DBusMessage* m = dbus_connection_pop_message(c)) arrived.emplace_back(m);
    route(arrived);
}

// Calls back only after releasing the lock, so that the callback may use this link. Messages other
// than replies are passed over.
void DBusLink::route(std::vector<Message>& arrived) {
    std::vector<std::string> senders;
    Heard heard;
    {
        std::lock_guard lock(mutex_);
        // The replies of this last batch are still filed below, and collect() looks for them
        // before it looks at closed_.
        if (!dbus_connection_get_is_connected(connection_.get())) closed_ = true;
        const auto now = std::chrono::steady_clock::now();
        for (Message& m : arrived) {
            const int type = dbus_message_get_type(m.get());
            if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) continue;
            const char* sender = dbus_message_get_sender(m.get());
            senders.emplace_back(peerName_.empty() ? (sender ? sender : "") : peerName_);
            // A 257th sender empties the table; collect() then grants the forgotten ones no extra
            // patience until they answer again.
            if (heardAt_.size() >= kSendersHeard && !heardAt_.count(senders.back())) heardAt_.clear();
            heardAt_[senders.back()] = now;
            const std::uint32_t serial = dbus_message_get_reply_serial(m.get());
            // Replies nobody waits for any more (their wait ended) are dropped.
            if (awaited_.count(serial)) replies_[serial] = std::move(m);
        }
        heard = heard_;
    }
    if (heard)
        for (const auto& s : senders) heard(s);
}

std::vector<DBusLink::Reply> DBusLink::collect(const std::vector<std::uint32_t>& serials, Deadline deadline) {
    return collect(serials, deadline, Patience{});
}

// Threads take turns as the reader: whoever finds reading_ unset pumps one slice, while the others
// sleep until notified and then look for their own serials. Results keep the order of `serials`,
// whatever order the replies arrive in.
std::vector<DBusLink::Reply> DBusLink::collect(const std::vector<std::uint32_t>& serials, Deadline deadline,
                                               const Patience& patience) {
    std::vector<Reply> out(serials.size());
    std::vector<bool> done(serials.size(), false);
    std::size_t missing = serials.size();
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < serials.size(); ++i)
        if (serials[i] == 0) {
            out[i].outcome = Outcome::Closed;
            done[i] = true;
            --missing;
        }
    while (true) {
        for (std::size_t i = 0; i < serials.size() && missing; ++i) {
            if (done[i]) continue;
            auto it = replies_.find(serials[i]);
            if (it == replies_.end()) continue;
            out[i].outcome = Outcome::Replied;
            out[i].message = std::move(it->second);
            replies_.erase(it);
            awaited_.erase(serials[i]);
            done[i] = true;
            --missing;
        }
        // Worked out anew each turn, as a reply from the peer moves it. With the deadline at 1000
        // ms, a silence of 300 and latest at 3000, a peer last heard at 900 is waited for until
        // 1200, one heard at 2900 until 3000.
        Deadline until = deadline;
        if (!patience.peer.empty()) {
            auto heard = heardAt_.find(patience.peer);
            if (heard != heardAt_.end())
                until = std::max(deadline, std::min(heard->second + patience.silence, patience.latest));
        }
        if (!missing || closed_ || std::chrono::steady_clock::now() >= until) break;
        if (reading_) {
            arrivedCondition_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kPollSlice));
            continue;
        }
        reading_ = true;
        lock.unlock();
        pump(until);
        lock.lock();
        reading_ = false;
        arrivedCondition_.notify_all();
    }
    // Serials given up are forgotten in both tables, so that a late reply is dropped by route()
    // instead of staying in replies_.
    for (std::size_t i = 0; i < serials.size(); ++i) {
        if (done[i]) continue;
        out[i].outcome = closed_ ? Outcome::Closed : Outcome::TimedOut;
        awaited_.erase(serials[i]);
        replies_.erase(serials[i]);
    }
    return out;
}

void DBusLink::abandon(const std::vector<std::uint32_t>& serials) {
    std::lock_guard lock(mutex_);
    for (std::uint32_t serial : serials) {
        awaited_.erase(serial);
        replies_.erase(serial);
    }
}

bool DBusLink::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool DBusLink::open() {
    {
        std::lock_guard lock(mutex_);
        // A second pump must not run beside another thread's, so while one is reading the flag is
        // returned as it stands.
        if (closed_ || reading_) return !closed_;
        reading_ = true;
    }
    pump(std::chrono::steady_clock::now());
    std::lock_guard lock(mutex_);
    reading_ = false;
    arrivedCondition_.notify_all();
    return !closed_;
}

}  // namespace tarnlow::lnx
