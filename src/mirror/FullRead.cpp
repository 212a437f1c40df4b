/*
 * Walks a menu tree depth first, having each submenu's delegate update it before its items are
 * counted and visited. The path vector stands in for the call stack: its last entry is the menu
 * being scanned, and the owners along it show which items are open above. A single MenuReadScope
 * spans the whole walk.
 */
#include "mirror/FullRead.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mirror/ProxyMenuItem.h"
#include "platform/Accessibility.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/MenuDelegate.h"
#include "platform/MenuReadScope.h"
#include "platform/MenuItem.h"

namespace tarnlow {

namespace {

ElementRef elementOf(const MenuItem& item) {
    auto node = std::dynamic_pointer_cast<ProxyMenuItem>(item.target());
    return node ? node->itemAXUIElementRef() : ElementRef();
}

}  // namespace

std::size_t FullRead::openAll(Menu& menu, int depth, Log& log) {
    // One read of the tree, whatever its size and however slowly it answers.
    MenuReadScope read;
    struct Level {
        std::shared_ptr<Menu> menu;
        std::size_t next = 0;
        ElementRef owner;  // the real item whose submenu this is
    };
    // Iterative, so that a tree thousands of levels deep needs no deep stack.
    std::vector<Level> path{{menu.shared_from_this(), 0, ElementRef()}};
    std::size_t items = menu.numberOfItems();
    bool cycleLogged = false;
    while (!path.empty()) {
        Level& level = path.back();
        // The path's length is the current level. With depth 2, the root's submenus are opened and
        // counted, but each is popped before its own items are looked at.
        if (level.next >= level.menu->numberOfItems() ||
            (depth > 0 && static_cast<int>(path.size()) >= depth)) {
            path.pop_back();
            continue;
        }
        const std::shared_ptr<MenuItem> item = level.menu->itemAt(level.next++);
        if (!item->submenu()) continue;
        const ElementRef owner = elementOf(*item);
        // An item without an element skips this test, so the root's empty owner cannot match it.
        if (owner && std::any_of(path.begin(), path.end(), [&](const Level& l) { return l.owner == owner; })) {
            if (!cycleLogged)
                log.log("The menu \"" + item->title() + "\" holds itself; it is opened once on each way down.");
            cycleLogged = true;
            continue;
        }
        // Tested before opening, so the total can pass the limit by one submenu: 4990 items plus
        // 40 gives 5030, and the next submenu ends the walk.
        if (items >= kMaxElementsPerRead) {
            log.log("The menus hold more than " + std::to_string(kMaxElementsPerRead) +
                    " items; the rest are not opened.");
            break;
        }
        Menu& submenu = *item->submenu();
        if (submenu.delegate()) submenu.delegate()->menuNeedsUpdate(submenu);
        items += submenu.numberOfItems();
        // May move the vector's storage, so `level` must not be used after this.
        path.push_back({submenu.shared_from_this(), 0, owner});
    }
    return items;
}

}  // namespace tarnlow
