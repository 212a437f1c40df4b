#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnlow {

class MenuItem;

// One command of the menu bar as the search shows it: its title, the titles of the menus above
// it (outermost first), and what the mirror shows of it.
struct SearchEntry {
    std::vector<std::string> path;
    std::string title;
    bool enabled = true;
    int state = 0;
    bool toggle = false;
    std::string keyEquivalent;
    std::uint32_t modifierMask = 0;
    // The mirror item, with its action node: choosing the entry performs its action.
    std::shared_ptr<MenuItem> item;
    // Position in the menu bar, in reading order: ties rank by it.
    std::uint64_t order = 0;
};

}  // namespace tarnlow
