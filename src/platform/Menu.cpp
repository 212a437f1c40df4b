/*
 * Keeps each menu's item list and its items' weak back pointers in step: an item entering items_
 * gets menu_ set, and one leaving has it reset. Both ways in run detach first, so an item sits in
 * one menu at a time. Ownership runs downward through shared pointers, while the links up to the
 * menu and the parent item are weak, so menus and items do not keep each other alive in a cycle.
 */
#include "platform/Menu.h"

#include <algorithm>

namespace tarnlow {

std::shared_ptr<Menu> Menu::create(std::string title) {
    return std::shared_ptr<Menu>(new Menu(std::move(title)));
}

Menu::~Menu() {
    for (auto& item : items_) item->menu_.reset();
}

// Callers pass their own shared_ptr, so erasing the list's one cannot destroy the item before its
// menu_ is reset.
void Menu::detach(const std::shared_ptr<MenuItem>& item) {
    if (auto old = item->menu_.lock()) {
        auto& v = old->items_;
        v.erase(std::remove(v.begin(), v.end(), item), v.end());
    }
    item->menu_.reset();
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (!item) return;
    detach(item);
    item->menu_ = weak_from_this();
    items_.push_back(std::move(item));
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, std::size_t index) {
    if (!item) return;
    detach(item);
    item->menu_ = weak_from_this();
    // Clamped after detach, which may have shortened this very list: moving A in [A, B] to index 2
    // leaves [B], so 2 becomes 1 and A lands last.
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void Menu::removeItemAt(std::size_t index) {
    if (index >= items_.size()) return;
    items_[index]->menu_.reset();
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
    if (auto index = item ? indexOfItem(*item) : std::nullopt) removeItemAt(*index);
}

void Menu::removeAllItems() {
    for (auto& item : items_) item->menu_.reset();
    items_.clear();
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    for (const auto& item : items_)
        if (item->title() == title) return item;
    return nullptr;
}

std::optional<std::size_t> Menu::indexOfItem(const MenuItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &item) return i;
    return std::nullopt;
}

std::shared_ptr<Menu> Menu::supermenu() const {
    auto parent = parent_.lock();
    return parent ? parent->menu() : nullptr;
}

std::shared_ptr<Menu> Menu::copy() const {
    auto menu = Menu::create(title_);
    menu->delegate_ = delegate_;
    menu->autoenables_ = autoenables_;
    menu->font_ = font_;
    for (const auto& item : items_) menu->addItem(item->copy());
    return menu;
}

}  // namespace tarnlow
