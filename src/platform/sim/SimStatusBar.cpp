/*
 * Hands out status items and keeps a shared hold on each, so an item can still be inspected after
 * its removal.
 */
#include "platform/sim/SimStatusBar.h"

namespace tarnlow::sim {

std::shared_ptr<StatusItem> SimStatusBar::statusItemWithLength(double length) {
    auto item = std::make_shared<SimStatusItem>(length);
    items_.push_back(item);
    return item;
}

void SimStatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
    // Marks the item instead of erasing it; an item from elsewhere matches nothing and changes
    // nothing.
    for (auto& own : items_)
        if (own == item) own->removed = true;
}

std::vector<std::shared_ptr<SimStatusItem>> SimStatusBar::shownItems() const {
    std::vector<std::shared_ptr<SimStatusItem>> shown;
    for (const auto& item : items_)
        if (!item->removed) shown.push_back(item);
    return shown;
}

}  // namespace tarnlow::sim
