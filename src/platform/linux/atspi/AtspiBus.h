#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/DBusLink.h"

namespace tarnlow::lnx {

// The connections of the accessibility layer: the session bus, the accessibility bus, and a
// direct connection to each application that offers a Unix socket for it (which spares every
// request the trip through the bus daemon). What each application is known to do:
//
// - An application that let a request run into the time limit is stalled: its requests fail at
//   once until it answers again (a late reply of it arrives), so that it costs one time limit,
//   once, and not one per request or per read. A service (the registry), whose answers come
//   from another name than it is asked under, is asked again once a time limit is over.
// - An application that is gone (its connection closed, the bus says it has no owner) stays
//   gone: unique bus names are never given again. Its direct connection is closed.
//
// Direct connections are looked for in the background when an application is first asked
// something; until one is up its requests go through the bus. Safe to use from several
// threads at once.
class AtspiBus {
public:
    using LogSink = std::function<void(const std::string&)>;

    AtspiBus();
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    void setLog(LogSink log);

    std::shared_ptr<DBusLink> session(Deadline deadline);
    std::shared_ptr<DBusLink> accessibility(Deadline deadline);

    struct Route {
        std::shared_ptr<DBusLink> link;  // null when no bus can be reached
        bool direct = false;
    };
    // Where requests to the application (or bus service) `bus` go.
    Route routeTo(const std::string& bus, Deadline deadline);

    // The error that requests to `bus` fail with at once, or Success when they may go.
    AXError refusal(const std::string& bus);
    void noteTimedOut(const std::string& bus);
    void noteGone(const std::string& bus);

    // True when a direct connection to the application is open, or it answered within
    // kLately: it is there, without a request. Closes the direct connections of applications
    // that quit meanwhile.
    bool knownAlive(const std::string& bus);
    // Qt offers no direct connection, and a read of every menu asks at each menu which
    // application is in front: its answers of a moment ago tell that it is still there.
    static constexpr std::chrono::milliseconds kLately{100};
    // Waits (at most until `deadline`) until the application was asked for its direct address,
    // which GTK's bridge takes as the sign to keep its cache.
    void waitAddressAsked(const std::string& bus, Deadline deadline);
    // Forgets the applications that are no longer registered: their direct connections close.
    void keepOnly(const std::vector<std::string>& registered);

    // The desktop's switch for assistive technologies, as the session bus was asked it while the
    // accessibility bus was connected to: once, and only within kSwitchFresh of the asking;
    // else nothing.
    std::optional<bool> takeSwitchTold(Deadline deadline);
    static constexpr std::chrono::seconds kSwitchFresh{1};

    // Connections open to applications, and searches for them under way.
    std::size_t peerCount();

    // Every request sent, by anyone.
    std::uint64_t requests() const { return requests_.load(); }
    void countRequest() { ++requests_; }

private:
    struct Peer;
    // The accessibility bus at `address`, and with `withSession` the session bus at once.
    std::shared_ptr<DBusLink> openAccessibility(const std::string& address, bool withSession, Deadline deadline);
    // The session bus, `then` called as openBuses calls it (at once where it is open already).
    // Called with connectMutex_ held.
    std::shared_ptr<DBusLink> openSession(Deadline deadline, const DBusLink::Then& then);
    // Sends the question for the desktop's switch; its serial (0: not sent).
    std::uint32_t askSwitch(DBusLink& session);
    void noteSwitchAsked(const std::shared_ptr<DBusLink>& session, std::uint32_t serial);
    void heard(const std::string& bus);
    void sweepPeers();
    std::shared_ptr<DBusLink> current(const std::shared_ptr<DBusLink>& link);
    void findPeer(const std::string& bus, const std::shared_ptr<Peer>& peer);
    void reapSearches(bool all);
    void log(const std::string& message);

    std::mutex connectMutex_;  // one thread connects to a bus at a time
    std::mutex mutex_;
    std::shared_ptr<DBusLink> session_;
    std::shared_ptr<DBusLink> accessibility_;
    std::unordered_map<std::string, std::shared_ptr<Peer>> peers_;
    struct Search {
        std::thread thread;
        std::shared_ptr<Peer> peer;
    };
    std::vector<Search> searches_;
    struct Health {
        bool gone = false;  // else stalled
        Deadline probeAt;   // when a stalled application is asked again whether it answers
    };
    std::unordered_map<std::string, Health> health_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> heardAt_;
    struct SwitchAsked {
        std::shared_ptr<DBusLink> link;
        std::uint32_t serial = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<SwitchAsked> switchAsked_;
    LogSink log_;
    std::condition_variable peerSettled_;
    std::atomic<std::uint64_t> requests_{0};
};

}  // namespace tarnlow::lnx
