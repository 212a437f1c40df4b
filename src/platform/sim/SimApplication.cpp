/*
 * Drives the application delegate by direct calls and keeps the results in public flags, counters
 * and records. Launching and terminating set whether the program counts as running, and the
 * delegate's reply can hold termination off. A pop-up lives from opening to closing inside one
 * call, with the script acting as the user in between.
 */
#include "platform/sim/SimApplication.h"

#include "platform/Menu.h"
#include "platform/MenuDelegate.h"

namespace tarnlow::sim {

void SimApplication::launch() {
    launched = true;
    if (delegate_) delegate_->applicationWillFinishLaunching();
    if (delegate_) delegate_->applicationDidFinishLaunching();
    // The delegate may already have called terminate() during the two steps above; running must
    // then stay false.
    running = !terminated;
}

bool SimApplication::reopen(bool hasVisibleWindows) {
    if (!delegate_) return true;
    return delegate_->applicationShouldHandleReopen(hasVisibleWindows);
}

void SimApplication::terminate() {
    ++terminateRequests;
    // With no delegate to ask, the request takes effect at once.
    const auto reply = delegate_ ? delegate_->applicationShouldTerminate() : TerminateReply::Now;
    if (reply == TerminateReply::Now) {
        terminated = true;
        running = false;
    }
}

void SimApplication::popUpMenu(const std::shared_ptr<Menu>& menu, Point location) {
    if (!menu) return;
    openMenu(*menu);
    // The titles are read after openMenu() because menuNeedsUpdate() may change the items.
    PopUp record{menu, location, {}};
    for (const auto& item : menu->items()) record.titles.push_back(item->title());
    popUps.push_back(record);
    if (popUpScript) popUpScript(*menu);
    if (auto d = menu->delegate()) d->menuDidClose(*menu);
}

void SimApplication::openMenu(Menu& menu) {
    if (auto d = menu.delegate()) {
        d->menuNeedsUpdate(menu);
        d->menuWillOpen(menu);
    }
}

bool SimApplication::chooseItem(Menu& menu, const std::string& title) {
    auto item = menu.itemWithTitle(title);
    if (!item || !item->isEnabled() || item->isSeparatorItem()) return false;
    item->performAction();
    return true;
}

std::shared_ptr<Menu> SimApplication::openSubmenu(Menu& menu, const std::string& title) {
    auto item = menu.itemWithTitle(title);
    if (!item || !item->submenu()) return nullptr;
    auto submenu = item->submenu();
    openMenu(*submenu);
    return submenu;
}

}  // namespace tarnlow::sim
