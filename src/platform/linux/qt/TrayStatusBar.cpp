/*
 * Hands out tray items, keeps them in one list and tells them whether a tray is there. A new item
 * starts with the availability of that moment; later changes reach it through the callback set on
 * the watch, which walks the same list, so only listed items hear of them.
 */
#include "platform/linux/qt/TrayStatusBar.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/linux/qt/StatusNotifierWatch.h"
#include "platform/linux/qt/TrayStatusItem.h"

namespace tarnlow::lnx {

TrayStatusBar::TrayStatusBar(StatusNotifierWatch* hosts, Log* log) : hosts_(hosts), log_(log) {
    if (hosts_) hosts_->setChanged([this] { hostsChanged(); });
}

TrayStatusBar::~TrayStatusBar() {
    // The callback holds a bare pointer to this bar and the watch outlives it, so a later host
    // change would call into a destroyed object.
    if (hosts_) hosts_->setChanged({});
    for (auto& item : items_) item->hide();
}

void TrayStatusBar::hostsChanged() {
    const bool available = hosts_->hostRegistered();
    if (log_ && !items_.empty())
        log_->log(available ? "a tray came: the status icon shows" : "the tray went: the status icon is not shown");
    for (auto& item : items_) item->setTrayAvailable(available);
}

std::shared_ptr<StatusItem> TrayStatusBar::statusItemWithLength(double /*length*/) {
    // Without a watch the tray counts as there.
    const bool available = !hosts_ || hosts_->hostRegistered();
    if (!available && log_)
        log_->log("no tray on this desktop (no StatusNotifierItem host): the status icon is not shown; "
                  "start tarnlow again for the preferences");
    // A tray icon is always as wide as its image: every length is the variable one.
    auto item = std::make_shared<TrayStatusItem>(available);
    items_.push_back(item);
    item->show();
    return item;
}

void TrayStatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
    // Compared by address, as the two pointer types differ; null or an item already removed
    // matches nothing.
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const auto& own) { return own.get() == item.get(); });
    if (it == items_.end()) return;
    (*it)->hide();
    items_.erase(it);
}

}  // namespace tarnlow::lnx
