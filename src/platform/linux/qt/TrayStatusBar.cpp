#include "platform/linux/qt/TrayStatusBar.h"

#include <algorithm>

#include "platform/linux/qt/TrayStatusItem.h"

namespace tarnlow::lnx {

TrayStatusBar::TrayStatusBar() = default;

TrayStatusBar::~TrayStatusBar() {
    for (auto& item : items_) item->hide();
}

std::shared_ptr<StatusItem> TrayStatusBar::statusItemWithLength(double /*length*/) {
    // A tray icon is always as wide as its image: every length is the variable one.
    auto item = std::make_shared<TrayStatusItem>();
    items_.push_back(item);
    item->show();
    return item;
}

void TrayStatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const auto& own) { return own.get() == item.get(); });
    if (it == items_.end()) return;
    (*it)->hide();
    items_.erase(it);
}

}  // namespace tarnlow::lnx
