#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Accessibility.h"
#include "search/KeptCommands.h"
#include "search/SearchEntry.h"

namespace tarnlow {

class AppAccessibility;
class Log;
class Menu;
class SearchMatcher;

// Collects every command of the menu bar that the mirror's root menu shows, for the search.
// What is read already is there at once: a top-level menu's commands as the last collection,
// or the mirror's read-ahead, read them whole (KeptCommands), else its submenus filled in this
// pop-up or the mirror's cache; everything is read afresh in the background all the same, one top-level menu after another, on one thread of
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
    // What earlier reads took in whole, shown at once by the next collection.
    const std::shared_ptr<KeptCommands>& kept() const { return kept_; }
    // Takes the commands of a top-level menu that the mirror has just read ahead and reads its
    // submenus too (no deeper than the pop-up's read takes in), on the mirror's reader thread,
    // into `kept`, as read under the mirror's `conversion`. False when the application stopped
    // answering.
    static bool keepReadAhead(AppAccessibility& mirror, KeptCommands& kept, const ElementRef& element,
                              const Menu& content, std::uint64_t conversion);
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
    struct Walk;

    void run();
    void read(std::uint64_t generation, const std::vector<TopMenu>& menus, const std::string& application);
    // Reads the element's menu and everything below it into the walk.
    static void readLevel(AppAccessibility& mirror, Walk& walk, const ElementRef& element, const std::string& title,
                          int depth);
    // Takes the commands of a menu at hand and reads its submenus.
    static void walkItems(AppAccessibility& mirror, Walk& walk, const Menu& menu, int depth);
    static bool going(const Walk& walk);
    void deliver(std::uint64_t generation, Group group);
    void announce(std::uint64_t generation);
    // Logs once that the read takes long, once it does.
    void noteProgress(Walk& walk);
    bool current(std::uint64_t generation) const;

    AppAccessibility& mirror_;
    Log& log_;
    std::shared_ptr<KeptCommands> kept_;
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

    // Held while `arrived_` is called, so that stop() returns only when no call is under way.
    std::mutex callMutex_;
    std::function<void()> arrived_;

    std::thread thread_;
};

}  // namespace tarnlow
