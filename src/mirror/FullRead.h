#pragma once

#include <cstddef>

namespace tarnlow {

class Log;
class Menu;

// Opens every submenu below a menu of the mirror, one after another, as the pop-up would when
// the user moved onto each: the whole tree, for tools and for searching the menus. Ends
// whatever the tree: a submenu whose item is already open on the way down (a menu that holds
// itself, through any number of others) is not opened again, and once the opened menus hold
// kMaxElementsPerRead items no further one is opened. Each cut is logged once.
class FullRead {
public:
    // Down to `depth` levels (the menu itself is level 1; 0 or less: every level). Gives the
    // number of items the opened tree holds.
    static std::size_t openAll(Menu& menu, int depth, Log& log);
};

}  // namespace tarnlow
