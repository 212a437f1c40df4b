#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/atspi/DBusHandles.h"

namespace tarnlow::lnx {

using Deadline = std::chrono::steady_clock::time_point;

// One private connection (to a bus or straight to an application) and the routing of its
// replies: requests go out without a pending call each, and replies are matched to them by
// serial. Whoever waits reads the connection for everyone; nobody ever waits past the deadline
// it gives, whatever the other end does (connecting, authenticating and answering alike).
//
// Safe to use from several threads at once.
class DBusLink {
public:
    // Called with the sender of every reply that arrives (the peer's own name on a direct
    // connection): it answers.
    using Heard = std::function<void(const std::string& sender)>;

    // A connection to a bus daemon, registered on it. Null when it cannot be had by `deadline`.
    static std::shared_ptr<DBusLink> openBus(const std::string& address, Deadline deadline);
    // Connections to several bus daemons, registered on each at once; each null where it
    // cannot be had by `deadline`. `then` is called with each link (by its index) once its
    // greeting is sent: what it sends goes out right behind the greeting, without awaiting it.
    using Then = std::function<void(std::size_t index, const std::shared_ptr<DBusLink>& link)>;
    static std::vector<std::shared_ptr<DBusLink>> openBuses(const std::vector<std::string>& addresses,
                                                            Deadline deadline, const Then& then = {});
    // A direct connection to an application (a Unix socket address that was checked), authenticated.
    // `peerName` stands as the sender of its replies.
    static std::shared_ptr<DBusLink> openPeer(const std::string& address, const std::string& peerName,
                                              Deadline deadline);

    ~DBusLink();
    DBusLink(const DBusLink&) = delete;
    DBusLink& operator=(const DBusLink&) = delete;

    void setHeard(Heard heard);

    // Sends `message`; returns its serial, 0 when it could not be sent.
    std::uint32_t send(DBusMessage* message);

    enum class Outcome { Replied, TimedOut, Closed };
    struct Reply {
        Outcome outcome = Outcome::TimedOut;
        Message message;
    };
    // Past the deadline, the wait goes on while `peer` keeps answering: until it has been silent
    // for `silence`, and never past `latest`. A peer that stops answering costs one silence;
    // one that answers a long burst steadily is waited for to its end.
    struct Patience {
        std::string peer;
        std::chrono::milliseconds silence{0};
        Deadline latest{};
    };
    // The replies to `serials` (sent on this link), each as soon as it is there, none waited for
    // past `deadline` (or what `patience` allows).
    std::vector<Reply> collect(const std::vector<std::uint32_t>& serials, Deadline deadline,
                               const Patience& patience);
    std::vector<Reply> collect(const std::vector<std::uint32_t>& serials, Deadline deadline);
    // Nobody waits for the replies to `serials` any more: they are dropped as they come.
    void abandon(const std::vector<std::uint32_t>& serials);

    // Whether the connection is still open, after reading what already arrived (no waiting).
    bool open();
    // Whether it was found closed, without reading.
    bool closed();

private:
    explicit DBusLink(DBusConnection* connection, std::string peerName);
    // Reads and writes what the connection allows until `until`, then hands out what arrived.
    void pump(Deadline until);
    void route(std::vector<Message>& arrived);
    bool authenticate(Deadline deadline);

    PrivateConnection connection_;
    const std::string peerName_;  // empty on a bus

    std::mutex mutex_;
    std::condition_variable arrivedCondition_;
    bool reading_ = false;
    bool closed_ = false;
    std::unordered_set<std::uint32_t> awaited_;
    std::unordered_map<std::uint32_t, Message> replies_;
    std::unordered_map<std::string, Deadline> heardAt_;  // the last reply of each sender
    Heard heard_;
};

}  // namespace tarnlow::lnx
