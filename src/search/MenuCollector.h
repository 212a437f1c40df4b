#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "search/SearchEntry.h"

namespace tarnlow {

class AppAccessibility;
class Log;
class Menu;
class SearchMatcher;

// Collects every command of the menu bar that the mirror's root menu shows, for the search.
// What is read already is there at once: a top-level menu's commands as the last collection
// read it whole (kept for that very menu of that application's window, never one merely titled
// alike), else its submenus filled in this pop-up or the mirror's cache; everything is read
// afresh in the background all the same, one top-level menu after another, on one thread of
// the collector's own, through the mirror's conversion, and replaces what was there at once. The main thread never waits
// for an application. A large application is read to its end, however long it takes while it
// answers: each menu up to AppAccessibility::kMaxElementsPerRead items, as the pop-up reads
// it, the whole bar up to ten times that, no deeper than AppAccessibility::kMaxNestingDepth
// submenus; the
// commands of a menu arrive as they are read. An application that does not answer costs one
// time limit (of one request): the rest of its menus are not asked for. A read that takes long
// says so in the log once, with how far it got.
class MenuCollector {
public:
    // A read taking this long is noted in the log.
    static constexpr std::chrono::milliseconds kLongRead{2000};

    MenuCollector(AppAccessibility& mirror, Log& log);
    ~MenuCollector();
    MenuCollector(const MenuCollector&) = delete;
    MenuCollector& operator=(const MenuCollector&) = delete;

    // Main thread. Starts collecting the commands of the root menu's menu bar; `arrived` is
    // called, on any thread, whenever more have arrived and once the reading has ended. A
    // collection still running is abandoned.
    void start(const Menu& root, std::function<void()> arrived);
    // Main thread: moves what arrived since the last call into the matcher; true when anything
    // did.
    bool takeArrivals(SearchMatcher& matcher);
    // Abandons the current collection: nothing more arrives for it, and once the request under
    // way is answered or timed out, nothing more is read for it.
    void stop();
    // Blocks until the current collection has been read (for tools and tests).
    void waitUntilRead();
    bool reading() const;
    // Instead of kLongRead (for tests).
    void setLongRead(std::chrono::steady_clock::duration after) { longRead_ = after; }

private:
    struct TopMenu {
        std::size_t index = 0;
        std::string title;
        ElementRef element;
        // Some of its commands arrived at once: an incomplete read does not replace them.
        bool inHand = false;
    };
    struct Group {
        std::size_t index = 0;
        std::vector<SearchEntry> entries;
    };
    // A top-level menu's commands as a collection read them whole.
    struct Kept {
        std::string title;
        std::vector<SearchEntry> entries;
        std::uint64_t used = 0;
    };
    struct Walk;

    void run();
    void read(std::uint64_t generation, const std::vector<TopMenu>& menus, const std::string& application);
    void readLevel(Walk& walk, const ElementRef& element, const std::string& title, int depth);
    void deliver(std::uint64_t generation, Group group);
    // Keeps a top-level menu's commands, read whole, for the next collection (the oldest kept
    // go first beyond kMaxKept commands).
    void keep(const ElementRef& element, const std::string& title, const std::vector<SearchEntry>& entries);
    void announce(std::uint64_t generation);
    // Logs once that the read takes long, once it does.
    void noteProgress(Walk& walk);
    bool current(std::uint64_t generation) const;

    AppAccessibility& mirror_;
    Log& log_;
    std::chrono::steady_clock::duration longRead_ = kLongRead;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::uint64_t generation_ = 0;
    std::vector<TopMenu> pending_;
    std::string pendingApplication_;  // whose menu bar pending_ holds, as the log names it
    bool hasJob_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::vector<Group> arrivals_;
    std::unordered_map<ElementRef, Kept, ElementRefHash> kept_;
    std::size_t keptEntries_ = 0;
    std::uint64_t uses_ = 0;

    // Held while `arrived_` is called, so that stop() returns only when no call is under way.
    std::mutex callMutex_;
    std::function<void()> arrived_;

    std::thread thread_;
};

}  // namespace tarnlow
