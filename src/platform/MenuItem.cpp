/*
 * Builds menu entries, ties them to their submenus and sends an entry's action to its target. An
 * item owns its submenu, which points back weakly through parent_, and setSubmenu keeps both
 * directions in step. Copying recurses through Menu::copy, so the whole tree below an item is
 * duplicated while the targets stay shared.
 */
#include "platform/MenuItem.h"

#include "platform/Menu.h"
#include "platform/MenuTarget.h"

namespace tarnlow {

std::shared_ptr<MenuItem> MenuItem::create(std::string title, std::string action,
                                           std::string keyEquivalent) {
    std::shared_ptr<MenuItem> item(new MenuItem());
    item->title_ = std::move(title);
    item->action_ = std::move(action);
    item->keyEquivalent_ = std::move(keyEquivalent);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    std::shared_ptr<MenuItem> item(new MenuItem());
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

MenuItem::~MenuItem() = default;

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    // The old submenu may hang under another item by now; only cut it loose from this one.
    if (submenu_ && submenu_ != submenu && submenu_->parent_.lock().get() == this)
        submenu_->parent_.reset();
    submenu_ = std::move(submenu);
    if (submenu_) submenu_->parent_ = weak_from_this();
}

bool MenuItem::performAction() {
    if (action_.empty() || !target_) return false;
    // Keep the target alive even if the action empties the menu that holds this item.
    auto target = target_;
    // The action may drop the last other reference to this item, whose action_ and *this are still
    // in use during the call.
    auto self = shared_from_this();
    target->performMenuAction(action_, *this);
    return true;
}

std::shared_ptr<MenuItem> MenuItem::copy() const {
    std::shared_ptr<MenuItem> item(new MenuItem());
    item->title_ = title_;
    item->titleFont_ = titleFont_;
    item->state_ = state_;
    item->toggle_ = toggle_;
    item->enabled_ = enabled_;
    item->keyEquivalent_ = keyEquivalent_;
    item->accessKey_ = accessKey_;
    item->modifierMask_ = modifierMask_;
    item->alternate_ = alternate_;
    item->separator_ = separator_;
    item->target_ = target_;
    item->action_ = action_;
    // Going through setSubmenu makes the copied submenu's parent_ name the new item. The copy's
    // own menu_ stays empty until a menu takes it.
    if (submenu_) item->setSubmenu(submenu_->copy());
    return item;
}

}  // namespace tarnlow
