/*
 * Finds and keeps the D-Bus links over which accessibility requests travel: the session bus, the
 * accessibility bus and a direct connection per application where one can be had. routeTo hands
 * out the bus at once and starts a search thread for the direct link, which later calls pick up.
 * Two locks are used: connectMutex_ lets one thread at a time open a bus, mutex_ guards the shared
 * maps and link pointers and is released before a link is used. What the links hear and what times
 * out feeds health_, from which refusal decides whether an application is asked at all.
 */
#include "platform/linux/atspi/AtspiBus.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "platform/linux/atspi/AtspiBackend.h"
#include "platform/linux/atspi/AtspiWire.h"
#include "platform/linux/atspi/PeerAddress.h"

#include <xcb/xcb.h>

namespace tarnlow::lnx {

namespace {

// Searches for direct connections under way at once; beyond them applications are read
// through the bus until one ends.
constexpr std::size_t kConcurrentSearches = 8;
// What is remembered of applications at most; the oldest knowledge goes first.
constexpr std::size_t kRemembered = 4096;

Deadline oneLimitFromNow() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
}

// The bus daemon gives out unique names such as ":1.42" and never reuses one during its life;
// noteGone and refusal build on that. A well-known name has no leading colon and can change owner.
bool isUniqueName(const std::string& bus) { return !bus.empty() && bus[0] == ':'; }

// The accessibility bus's address as its launcher sets it on the root window of an X11
// session's display; empty where there is none (or the session is a Wayland one, whose
// display may start only when asked).
std::string addressOnTheDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display || (wayland && *wayland)) return {};
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display, &screen);
    std::string address;
    // xcb_connect returns an object even when it fails, so the error is tested here and the
    // disconnect below runs either way.
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // For DISPLAY ":0.1" screen is 1, so the iterator moves on once to the second root window.
        // If the screens run out, rem is 0 and no atom is asked for.
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        static constexpr char kName[] = "AT_SPI_BUS";
        // The 1 means "only if it exists": on a display where nobody set the property the answer
        // is XCB_ATOM_NONE and no new atom is created.
        xcb_intern_atom_reply_t* atom =
            it.rem ? xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr) : nullptr;
        if (atom && atom->atom != XCB_ATOM_NONE) {
            // The length counts 32-bit units, so up to 4096 bytes are read. xcb allocates its
            // replies with malloc, hence the std::free calls.
            xcb_get_property_reply_t* value = xcb_get_property_reply(
                c, xcb_get_property(c, 0, it.data->root, atom->atom, XCB_ATOM_STRING, 0, 1024), nullptr);
            if (value && value->format == 8)
                address.assign(static_cast<const char*>(xcb_get_property_value(value)),
                               static_cast<std::size_t>(xcb_get_property_value_length(value)));
            std::free(value);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return address;
}

}  // namespace

// Shared by peers_, the entry in searches_ and the search thread, so it outlives its removal from
// the map while a search runs. Its fields change only under mutex_. Settled with a null link means
// that the application is read through the bus and no new search starts while the entry stays.
struct AtspiBus::Peer {
    bool asked = false;  // its direct address was asked for (answered or not)
    bool settled = false;
    std::shared_ptr<DBusLink> link;  // once settled: the direct connection, or none
};

// Search threads and callers use libdbus at the same time, so its locking is set up before the
// first link is opened.
AtspiBus::AtspiBus() { dbus_threads_init_default(); }

// The search threads work on this object's members, so they are all joined before those members
// are destroyed.
AtspiBus::~AtspiBus() { reapSearches(true); }

void AtspiBus::setLog(LogSink log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

// The sink is copied under the lock and called without it, so a slow sink holds nobody up and one
// that calls back into this object does not deadlock.
void AtspiBus::log(const std::string& message) {
    LogSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = log_;
    }
    if (sink) sink(message);
}

std::shared_ptr<DBusLink> AtspiBus::session(Deadline deadline) {
    // (A link is never asked anything with the lock held: its replies report to heard().)
    if (auto link = current(session_); link && !link->closed()) return link;
    std::lock_guard connecting(connectMutex_);
    return openSession(deadline, {});
}

// Both callers hold connectMutex_. The link is looked up again here because another thread may
// have opened it while this one waited. `then` also runs for a link that is already open, so a
// caller's requests go out in either case; without a session address it does not run at all.
std::shared_ptr<DBusLink> AtspiBus::openSession(Deadline deadline, const DBusLink::Then& then) {
    if (auto link = current(session_); link && link->open()) {
        if (then) then(0, link);
        return link;
    }
    // Only the address we are given: no bus of our own is launched.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    auto link = DBusLink::openBuses({address}, deadline, then)[0];
    std::lock_guard lock(mutex_);
    session_ = link;
    return link;
}

// Tries in turn the link in hand, the environment's address, the one on the display and the one
// the session bus tells. An address from the environment is final: if it cannot be opened, the
// others are not tried.
std::shared_ptr<DBusLink> AtspiBus::accessibility(Deadline deadline) {
    if (auto link = current(accessibility_); link && !link->closed()) return link;
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return openAccessibility(env, false, deadline);
    // In an X11 session the launcher shows the address on the display, where every client of the
    // bus looks first: the session bus is connected to at the same time, and asked the switch.
    if (const std::string shown = addressOnTheDisplay(); !shown.empty()) {
        if (!PeerAddress::acceptable(shown)) {
            log("The display names an accessibility bus that is not a Unix socket (" + PeerAddress::forLog(shown) +
                "); the session bus is asked for it.");
        } else if (auto link = openAccessibility(shown, true, deadline)) {
            return link;
        }
    }
    // Else (or where the display's address is stale) the session bus tells it, and the
    // desktop's switch, right behind its greeting.
    std::uint32_t asked = 0, switchAsked = 0;
    std::shared_ptr<DBusLink> session;
    {
        // The scope frees connectMutex_ before the answer is awaited and before openAccessibility
        // takes the same mutex.
        std::lock_guard connecting(connectMutex_);
        session = openSession(deadline, [&](std::size_t, const std::shared_ptr<DBusLink>& link) {
            Message m(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
            if (!m) return;
            countRequest();
            asked = link->send(m.get());
            switchAsked = askSwitch(*link);
        });
    }
    // A serial of 0 means that no request went out, so there is nothing to collect.
    if (!session || !asked) return nullptr;
    noteSwitchAsked(session, switchAsked);
    auto replies = session->collect({asked}, deadline);
    std::string address;
    if (!wire::readString(replies[0].message.get(), address) || address.empty()) return nullptr;
    return openAccessibility(address, false, deadline);
}

// The accessibility bus is index 0 and the session bus, when it is opened along, index 1; the
// callback and the checks on links rely on this order. If only the session bus opens, it is still
// kept in session_, so accessibility() finds it ready when it goes on to ask for another address.
std::shared_ptr<DBusLink> AtspiBus::openAccessibility(const std::string& address, bool withSession, Deadline deadline) {
    std::lock_guard connecting(connectMutex_);
    if (auto link = current(accessibility_); link && link->open()) return link;
    std::vector<std::string> addresses{address};
    const char* sessionAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const auto session = current(session_);
    if (withSession && (!session || session->closed()) && sessionAddress && *sessionAddress)
        addresses.emplace_back(sessionAddress);
    std::uint32_t switchAsked = 0;
    auto links = DBusLink::openBuses(addresses, deadline, [&](std::size_t index, const std::shared_ptr<DBusLink>& link) {
        if (index == 1) switchAsked = askSwitch(*link);
    });
    // Only the accessibility link and the direct links report to heard(); the session bus says
    // nothing about an application's health.
    if (links[0]) links[0]->setHeard([this](const std::string& sender) { heard(sender); });
    if (links.size() > 1 && links[1]) noteSwitchAsked(links[1], switchAsked);
    std::lock_guard lock(mutex_);
    accessibility_ = links[0];
    if (links.size() > 1 && links[1]) session_ = links[1];
    return links[0];
}

std::uint32_t AtspiBus::askSwitch(DBusLink& session) {
    Message m(wire::propertyGet("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled"));
    if (!m) return 0;
    countRequest();
    return session.send(m.get());
}

// Keeps one outstanding question at most. When the display's address was stale the switch may be
// asked twice in one accessibility() call; the later question replaces the earlier, whose reply is
// abandoned once the lock is released.
void AtspiBus::noteSwitchAsked(const std::shared_ptr<DBusLink>& session, std::uint32_t serial) {
    if (!serial) return;
    std::optional<SwitchAsked> before;
    {
        std::lock_guard lock(mutex_);
        before = std::exchange(switchAsked_, SwitchAsked{session, serial, std::chrono::steady_clock::now()});
    }
    if (before) before->link->abandon({before->serial});
}

// The answer can be taken once: the exchange empties switchAsked_, so a second call gets nullopt.
// Nullopt also stands for a question older than kSwitchFresh and for an unreadable reply, and so
// differs from a switch that is off.
std::optional<bool> AtspiBus::takeSwitchTold(Deadline deadline) {
    std::optional<SwitchAsked> asked;
    {
        std::lock_guard lock(mutex_);
        asked = std::exchange(switchAsked_, std::nullopt);
    }
    if (!asked || !asked->link) return std::nullopt;
    if (std::chrono::steady_clock::now() - asked->at >= kSwitchFresh) {
        asked->link->abandon({asked->serial});
        return std::nullopt;
    }
    auto replies = asked->link->collect({asked->serial}, deadline);
    bool on = false;
    if (!wire::readBoolProperty(replies[0].message.get(), on)) return std::nullopt;
    return on;
}

// Takes the member by reference so that the copy is made under the lock; passed by value it would
// be copied before the lock is held.
std::shared_ptr<DBusLink> AtspiBus::current(const std::shared_ptr<DBusLink>& link) {
    std::lock_guard lock(mutex_);
    return link;
}

// The first call for a unique name starts a search and still returns the bus; a later one returns
// the direct link once the search has settled. The flag in Route is true for a direct link.
// Service names get no search, and the bus link may be null.
AtspiBus::Route AtspiBus::routeTo(const std::string& bus, Deadline deadline) {
    if (isUniqueName(bus)) {
        std::shared_ptr<DBusLink> direct;
        {
            std::lock_guard lock(mutex_);
            auto it = peers_.find(bus);
            if (it == peers_.end()) {
                reapSearches(false);
                if (searches_.size() < kConcurrentSearches) {
                    auto peer = std::make_shared<Peer>();
                    try {
                        // The thread starts while mutex_ is held and has to wait for it before it
                        // can publish anything, so the peers_ entry is in place by then. If no
                        // thread can be created, neither container has changed and the next call
                        // tries again.
                        searches_.push_back(Search{std::thread(&AtspiBus::findPeer, this, bus, peer), peer});
                        // At 4096 entries the map starts over empty. Searches still running keep
                        // their Peer through their own pointer.
                        if (peers_.size() >= kRemembered) peers_.clear();
                        peers_[bus] = peer;
                    } catch (const std::system_error&) {
                        // No thread to be had: this application is read through the bus for now.
                    }
                }
            } else if (it->second->settled) {
                direct = it->second->link;
            }
        }
        if (direct && !direct->closed()) return {direct, true};
        // A direct link that has closed marks the application as gone, so refusal answers
        // InvalidElement from then on.
        if (direct) noteGone(bus);
    }
    return {accessibility(deadline), false};
}

void AtspiBus::findPeer(const std::string& bus, const std::shared_ptr<Peer>& peer) {
    // One limit covers the whole search: if the bus and the address take 1200 ms, 300 ms are left
    // for opening the connection.
    const Deadline deadline = oneLimitFromNow();
    std::string address;
    if (auto a11y = accessibility(deadline); a11y && refusal(bus) == AXError::Success) {
        Message m(wire::methodCall(bus, kApplicationRootPath, wire::kApplicationInterface, "GetApplicationBusAddress"));
        countRequest();
        auto replies = a11y->collect({a11y->send(m.get())}, deadline);
        DBusMessage* reply = replies[0].message.get();
        if (replies[0].outcome == DBusLink::Outcome::TimedOut) noteTimedOut(bus);
        else if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR && wire::applicationGone(reply))
            noteGone(bus);
        else if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
            wire::readString(reply, address);
    }
    {
        std::lock_guard lock(mutex_);
        // Set even when no address was obtained, and before the connection is tried, so
        // waitAddressAsked does not wait for the opening.
        peer->asked = true;
        peerSettled_.notify_all();
    }
    std::shared_ptr<DBusLink> link;
    if (!address.empty()) {
        if (!PeerAddress::acceptable(address)) {
            log("The application " + bus + " offers a direct connection that is not a Unix socket (" +
                PeerAddress::forLog(address) + "); it is read through the accessibility bus.");
        } else {
            link = DBusLink::openPeer(address, bus, deadline);
            if (link) link->setHeard([this](const std::string& sender) { heard(sender); });
            else
                log("No direct connection to the application " + bus + " within the time limit; it is read "
                    "through the accessibility bus.");
        }
    }
    std::lock_guard lock(mutex_);
    peer->link = std::move(link);
    peer->settled = true;
    peerSettled_.notify_all();
}

void AtspiBus::waitAddressAsked(const std::string& bus, Deadline deadline) {
    routeTo(bus, deadline);
    std::unique_lock lock(mutex_);
    auto it = peers_.find(bus);
    if (it == peers_.end()) return;
    // The copy keeps the Peer alive while the wait releases the lock, during which keepOnly or a
    // full map may drop the entry.
    auto peer = it->second;
    peerSettled_.wait_until(lock, deadline, [&] { return peer->asked; });
}

// With `all` false the caller holds mutex_ and only settled searches are joined; settled is the
// last thing a search writes under that lock, so joining cannot deadlock. With `all` true the lock
// is taken here and released before the joins, because running searches still need it to finish.
void AtspiBus::reapSearches(bool all) {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!all) {
            // Called with the lock held.
            for (auto it = searches_.begin(); it != searches_.end();) {
                if (!it->peer->settled) {
                    ++it;
                    continue;
                }
                ended.push_back(std::move(it->thread));
                it = searches_.erase(it);
            }
        } else {
            lock.lock();
            for (auto& s : searches_) ended.push_back(std::move(s.thread));
            searches_.clear();
        }
    }
    // A search ends within one time limit; an ended one has only its return left.
    for (auto& t : ended)
        if (t.joinable()) t.join();
}

// Success means the application may be asked. After a timeout at 0 ms a unique name is refused
// with CannotComplete; the first call from 1500 ms on sends a ping and moves the next one 1500 ms
// further. The refusal ends when something is heard from the name, not when time has passed.
AXError AtspiBus::refusal(const std::string& bus) {
    std::shared_ptr<DBusLink> route;
    bool probe = false;
    {
        std::lock_guard lock(mutex_);
        auto it = health_.find(bus);
        if (it == health_.end()) return AXError::Success;
        if (it->second.gone) return AXError::InvalidElement;
        // A service (the registry) answers from its unique name, which never clears the stall
        // of the name it was asked under: once a time limit is over it is simply asked again.
        if (!isUniqueName(bus)) {
            if (std::chrono::steady_clock::now() < it->second.probeAt) return AXError::CannotComplete;
            health_.erase(it);
            return AXError::Success;
        }
        auto peer = peers_.find(bus);
        route = peer != peers_.end() && peer->second->link ? peer->second->link : accessibility_;
        const auto now = std::chrono::steady_clock::now();
        if (now >= it->second.probeAt) {
            it->second.probeAt = now + std::chrono::milliseconds(kRequestTimeoutMs);
            probe = true;
        }
    }
    if (route && probe) {
        // Not waited for: any answer clears the stall (libdbus answers pings by itself).
        Message ping(wire::methodCall(bus, kApplicationRootPath, DBUS_INTERFACE_PEER, "Ping"));
        countRequest();
        route->send(ping.get());
    }
    // A late reply says that a stalled application answers again.
    if (route) route->open();
    // The entry is looked up again because the lock was released and heard() may have erased it in
    // the meantime.
    std::lock_guard lock(mutex_);
    auto it = health_.find(bus);
    if (it == health_.end()) return AXError::Success;
    return it->second.gone ? AXError::InvalidElement : AXError::CannotComplete;
}

void AtspiBus::noteTimedOut(const std::string& bus) {
    std::lock_guard lock(mutex_);
    if (health_.size() >= kRemembered) health_.clear();
    // emplace leaves an existing entry alone: a gone application stays gone, and further timeouts
    // do not push the next probe back.
    health_.emplace(bus, Health{false, std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs)});
}

void AtspiBus::noteGone(const std::string& bus) {
    // Only a unique name stays gone; a service's name may be taken again.
    if (!isUniqueName(bus)) return;
    // Declared before the lock and so destroyed after it: if this is the last reference, the
    // connection closes with mutex_ already released.
    std::shared_ptr<DBusLink> closing;
    std::lock_guard lock(mutex_);
    if (health_.size() >= kRemembered) health_.clear();
    health_[bus] = Health{true, {}};
    auto it = peers_.find(bus);
    if (it != peers_.end() && it->second->settled) closing = std::move(it->second->link);
}

void AtspiBus::heard(const std::string& sender) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (heardAt_.size() >= kRemembered) heardAt_.clear();
    heardAt_[sender] = now;
    auto it = health_.find(sender);
    // Any message ends a stall, but a gone entry stays, since a late message does not bring a
    // unique name back.
    if (it != health_.end() && !it->second.gone) health_.erase(it);
}

// Sweeping first turns closed connections into health_ entries, so the link test below does not
// count them. A stalled application also gives false, even with its direct link open.
bool AtspiBus::knownAlive(const std::string& bus) {
    sweepPeers();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (health_.count(bus)) return false;
    auto it = peers_.find(bus);
    if (it != peers_.end() && it->second->settled && it->second->link) return true;
    auto heard = heardAt_.find(bus);
    return heard != heardAt_.end() && now - heard->second < kLately;
}

void AtspiBus::sweepPeers() {
    std::vector<std::pair<std::string, std::shared_ptr<DBusLink>>> links;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [bus, peer] : peers_)
            if (peer->settled && peer->link) links.emplace_back(bus, peer->link);
    }
    // An application that quit closed its end: its connection closes here too.
    for (const auto& [bus, link] : links)
        if (!link->open()) noteGone(bus);
}

// Forgets what is known of applications no longer registered. Unsettled peers stay, as their
// search is still to write the result, and gone marks stay so that old references to a vanished
// application are still refused.
void AtspiBus::keepOnly(const std::vector<std::string>& registered) {
    const std::unordered_set<std::string> present(registered.begin(), registered.end());
    // Like `closing` in noteGone, this outlives the lock, so links dropped with their peers close
    // after mutex_ is released.
    std::vector<std::shared_ptr<Peer>> leaving;
    std::lock_guard lock(mutex_);
    reapSearches(false);
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (present.count(it->first) || !it->second->settled) {
            ++it;
            continue;
        }
        leaving.push_back(std::move(it->second));
        it = peers_.erase(it);
    }
    for (auto it = health_.begin(); it != health_.end();)
        it = !it->second.gone && !present.count(it->first) ? health_.erase(it) : std::next(it);
}

std::size_t AtspiBus::peerCount() {
    std::lock_guard lock(mutex_);
    std::size_t n = searches_.size();
    for (const auto& [bus, peer] : peers_)
        if (peer->link) ++n;
    return n;
}

}  // namespace tarnlow::lnx
