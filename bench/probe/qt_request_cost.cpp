// What one request costs a Qt application in a burst, by kind: the Qt application found on the
// accessibility bus, its menu tree read, then bursts of each kind of request timed (medians).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiWire.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"
#include "platform/linux/atspi/RequestBatch.h"

using namespace tarnlow::lnx;
using Clock = std::chrono::steady_clock;

// Takes its own copy, so the caller's samples keep their run order. For the 15 runs used
// throughout, the result is v[7], the middle one, so one slow run does not shift it. The list must
// not be empty.
static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ends with 1 when the backend cannot connect, 2 when no application reports the toolkit "Qt" and
// 3 when no menu bar turns up. The menu tree is read once to collect target objects, and then each
// kind of request is timed on them.
int main() {
    DBusAtspiBackend backend;
    if (!backend.connect()) return 1;
    std::vector<ObjectRef> apps;
    backend.applications(apps);
    ObjectRef app;
    // There is no early exit: with several Qt applications on the bus, the last one listed is
    // measured.
    for (auto& a : apps)
        if (backend.toolkitName(a.bus) == "Qt") app = a;
    if (app.bus.empty()) return 2;
    // The menu bar: breadth first.
    std::vector<ObjectRef> level{app};
    ObjectRef bar;
    // Each pass replaces level with all the children of its objects, so the search goes at most
    // eight levels below the application and ends early once a bar is found or a level is empty.
    for (int d = 0; d < 8 && bar.bus.empty() && !level.empty(); ++d) {
        std::vector<ObjectRef> next;
        for (auto& c : backend.children(level))
            for (auto& o : c.children) next.push_back(o);
        // facts runs parallel to next: facts[i] describes next[i]. The key bindings, asked for
        // with true further down, are not needed to recognise a role.
        auto facts = backend.describe(next, false);
        for (std::size_t i = 0; i < next.size(); ++i)
            if (facts[i].node.role == atspiRole::kMenuBar) bar = next[i];
        level = next;
    }
    if (bar.bus.empty()) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the direct connection
    auto tree = backend.readTree(bar, 1000, AtspiBackend::kAllLevels);
    std::vector<ObjectRef> objects;
    std::vector<std::uint32_t> roles;
    for (auto& b : tree)
        for (std::size_t i = 0; i < b.children.size(); ++i) {
            // Flattens the branches into one list of targets; b.facts is indexed like b.children.
            objects.push_back(b.children[i]);
            roles.push_back(b.facts[i].node.role);
        }
    std::printf("tree: %zu branches, %zu objects\n", tree.size(), objects.size());
    // The bursts go through this bus object and not through the backend, which is why it gets a
    // warm-up of its own.
    AtspiBus bus;
    // A function rather than a value, so that each batch gets a fresh three seconds from its own
    // start.
    auto deadline = [] { return Clock::now() + std::chrono::milliseconds(3000); };
    // Times 15 bursts of n requests and prints the median. Targets are taken in turn: with 30
    // objects, request 31 goes to objects[1], so a small menu is asked repeatedly within one
    // burst.
    auto time = [&](const char* what, std::size_t n, std::function<DBusMessage*(const ObjectRef&, std::size_t)> make) {
        std::vector<double> ms;
        for (int run = 0; run < 15; ++run) {
            RequestBatch batch(bus, deadline());
            const auto start = Clock::now();
            // Building the messages counts towards the time, as the clock is already running;
            // setting up the batch does not.
            for (std::size_t i = 0; i < n; ++i) batch.add(make(objects[i % objects.size()], i), app.bus);
            batch.wait();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const double m = median(ms);
        // Milliseconds for the burst become microseconds per request: 2.5 ms for n=100 prints
        // 25.0.
        std::printf("%-44s n=%4zu %7.3f ms  %6.1f us/request\n", what, n, m, 1000 * m / n);
    };
    using namespace wire;
    auto role = [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kAccessibleInterface, "GetRole"); };
    // Warm the direct connection.
    time("warm-up GetRole", 10, role);
    // The pause leaves time for the direct connection to come up after the first requests; the
    // second warm-up then runs before its state is printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    time("warm-up GetRole", 10, role);
    std::printf("direct connection: %s\n", bus.knownAlive(app.bus) ? "yes" : "no");
    // A burst of one pays the whole round trip by itself, whereas in the bursts of 100 the waiting
    // is shared. Comparing the two lines shows what batching gains.
    time("GetRole x1 (one round trip)", 1, role);
    time("GetRole", 100, role);
    time("GetState", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kAccessibleInterface, "GetState"); });
    time("Get Name", 100, [](const ObjectRef& o, std::size_t) { return propertyGet(o.bus, o.path, kAccessibleInterface, "Name"); });
    time("Get ChildCount", 100, [](const ObjectRef& o, std::size_t) { return propertyGet(o.bus, o.path, kAccessibleInterface, "ChildCount"); });
    time("GetChildren", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kAccessibleInterface, "GetChildren"); });
    // The call carries the index of the action whose binding is wanted, here the first.
    time("GetKeyBinding(0)", 100, [](const ObjectRef& o, std::size_t) { return withInt32(methodCall(o.bus, o.path, kActionInterface, "GetKeyBinding"), 0); });
    time("GetActions", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kActionInterface, "GetActions"); });
    time("GetAttributes", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kAccessibleInterface, "GetAttributes"); });
    time("GetRoleName", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kAccessibleInterface, "GetRoleName"); });
    time("GetInterfaces", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, kAccessibleInterface, "GetInterfaces"); });
    // A baseline for the transport: what the other kinds cost beyond this line is roughly the work
    // of answering them.
    time("Peer.Ping (no Qt work)", 100, [](const ObjectRef& o, std::size_t) { return methodCall(o.bus, o.path, "org.freedesktop.DBus.Peer", "Ping"); });
    // Repeats the earlier GetRole burst; a clear difference between the two lines means conditions
    // drifted during the run.
    time("GetRole again", 100, role);
    {
        std::vector<double> v;
        for (int run = 0; run < 15; ++run) {
            RequestBatch batch(bus, deadline());
            const auto start = Clock::now();
            // The same burst addressed to the daemon, so no application takes part in the answer.
            for (int i = 0; i < 100; ++i)
                batch.add(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus.Peer", "Ping"),
                          "org.freedesktop.DBus");
            batch.wait();
            v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        // With a fixed 100 requests, the factor is 1000 / 100 = 10: a median of 3 ms prints 30.0.
        std::printf("%-44s n= 100 %7.3f ms  %6.1f us/request\n", "Ping to the bus daemon itself", median(v), 10 * median(v));
    }
    std::vector<double> ms;
    for (int run = 0; run < 15; ++run) {
        const auto start = Clock::now();
        // Same arguments as the first read of the tree, now timed as a whole through the backend.
        backend.readTree(bar, 1000, AtspiBackend::kAllLevels);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("readTree (menu bar down)                     %7.3f ms\n", median(ms));
    ms.clear();
    for (int run = 0; run < 15; ++run) {
        const auto start = Clock::now();
        // All objects in one call, this time with the key bindings.
        backend.describe(objects, true);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("describe(all %zu objects, key binding)       %7.3f ms\n", objects.size(), median(ms));
    return 0;
}
