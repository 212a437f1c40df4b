#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "search/SearchEntry.h"

namespace tarnlow {

// The commands of top-level menus as a read took them in whole, each kept for the very menu it
// was read from (the menu bar item's element: that application's window, never a menu merely
// titled alike), so that a search shows them at once while it reads them afresh. Bounded: the
// menus used longest ago go first. Safe from any thread.
class KeptCommands {
public:
    // A large application's commands, or a few dozen windows' of usual ones.
    static constexpr std::size_t kMaxCommands = 2 * kMaxElementsPerRead;

    // Replaces what was kept for the menu; `conversion` is the mirror's conversion() the
    // commands were read under.
    void keep(const ElementRef& menu, const std::string& title, std::vector<SearchEntry> commands,
              std::uint64_t conversion);
    // What is kept for the menu with that title, read under that conversion; false where
    // nothing is (what was read the old way is dropped).
    bool copy(const ElementRef& menu, const std::string& title, std::vector<SearchEntry>& into,
              std::uint64_t conversion);
    std::size_t size() const;

private:
    struct Kept {
        std::string title;
        std::vector<SearchEntry> commands;
        std::uint64_t conversion = 0;
        std::uint64_t used = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<ElementRef, Kept, ElementRefHash> menus_;
    std::size_t commands_ = 0;
    std::uint64_t uses_ = 0;
};

}  // namespace tarnlow
