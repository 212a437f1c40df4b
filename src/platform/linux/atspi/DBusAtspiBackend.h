#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/linux/atspi/AtspiBackend.h"

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;

namespace tarnlow::lnx {

// AT-SPI over libdbus: a private connection to the accessibility bus (its address from
// org.a11y.Bus.GetAddress on the session bus), shared by every thread. libdbus is made
// thread-safe once; replies are awaited with each request's own time limit.
//
// Requests to an application go over a direct connection to it where it offers one, as
// AT-SPI clients do; else through the bus.
//
// An application that let a request run into its time limit is not asked again until one more
// time limit has passed: its further requests fail at once, so that a traversal of a hung
// application's menus ends within about two time limits instead of one per request.
class DBusAtspiBackend : public AtspiBackend {
public:
    DBusAtspiBackend();
    ~DBusAtspiBackend() override;
    DBusAtspiBackend(const DBusAtspiBackend&) = delete;
    DBusAtspiBackend& operator=(const DBusAtspiBackend&) = delete;

    // One backend per process serves every accessibility object of the program.
    static std::shared_ptr<DBusAtspiBackend> shared();

    bool connect() override;
    std::vector<Children> children(const std::vector<ObjectRef>& objects) override;
    std::vector<Described> describe(const std::vector<ObjectRef>& objects, bool keyBinding) override;
    MatchedChildren childrenMatching(const ObjectRef& parent, const std::vector<MatchRule>& rules) override;
    MatchedChildren matchChildren(const ObjectRef& parent, const std::vector<MatchRule>& rules) override;
    std::vector<Described> namesOf(const std::vector<ObjectRef>& objects,
                                   const std::vector<bool>& keyBinding) override;
    std::vector<States> states(const std::vector<ObjectRef>& objects) override;
    AXError extents(const ObjectRef& object, Rect& rect) override;
    AXError press(const ObjectRef& object) override;
    std::string toolkitName(const std::string& bus) override;
    AXError applications(std::vector<ObjectRef>& roots) override;
    std::vector<long> processIdentifiers(const std::vector<std::string>& buses) override;
    bool knownAlive(const std::string& bus) override;
    bool registryAnswers() override;
    bool accessibilityEnabled() override;
    bool enableAccessibility() override;
    std::uint64_t requestCount() const override { return requests_.load(); }

    // A request on its way; see send() and wait().
    struct Pending;

private:
    DBusConnection* accessibilityBus();  // a new reference, or null
    DBusConnection* sessionBus();        // a new reference, or null
    Pending send(DBusConnection* connection, DBusMessage* message, const std::string& bus,
                 bool allowPeer = true);
    DBusConnection* peerFor(const std::string& bus);  // a new reference, or null
    // Whether the application's toolkit is GTK (asked once per application).
    bool isGtk(const std::string& bus);
    MatchedChildren readMatches(const ObjectRef& parent, const std::vector<MatchRule>& rules,
                                bool withChildren);
    std::vector<Described> readFacts(const std::vector<ObjectRef>& objects, bool roleAndStates,
                                     const std::vector<bool>& keyBinding);
    AXError wait(Pending& pending, DBusMessage*& reply);
    // Asks every object the same question of the Accessible interface in one burst; `parse`
    // reads a reply into its result.
    template <class Result, class Parse>
    std::vector<Result> askEach(const std::vector<ObjectRef>& objects, const char* method,
                                Parse parse);
    bool stalled(const std::string& bus);
    void noteTimeout(const std::string& bus);

    std::mutex mutex_;
    DBusConnection* a11y_ = nullptr;
    DBusConnection* session_ = nullptr;
    std::atomic<std::uint64_t> requests_{0};
    // Direct connections to applications (their GetApplicationBusAddress), which spare every
    // request the trip through the bus daemon; null where none could be made.
    std::mutex peerMutex_;
    std::unordered_map<std::string, DBusConnection*> peers_;
    // Whether an application's toolkit is GTK. GTK's bridge answers Properties.GetAll of the
    // Accessible interface and Collection.GetMatches; Qt 6.4 crashes on GetAll, so the rest are
    // asked one property at a time and never about their children at once.
    std::unordered_map<std::string, bool> gtk_;
    std::mutex stallMutex_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> stalledUntil_;
};

}  // namespace tarnlow::lnx
