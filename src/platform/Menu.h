#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Font.h"
#include "platform/MenuItem.h"

namespace tarnlow {

class MenuDelegate;

// A menu of the product's own model. The presenter shows it; nothing here knows a toolkit.
class Menu : public std::enable_shared_from_this<Menu> {
public:
    static std::shared_ptr<Menu> create(std::string title = {});

    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    ~Menu();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // Not owned: delegates live as long as the menus they serve.
    MenuDelegate* delegate() const { return delegate_; }
    void setDelegate(MenuDelegate* delegate) { delegate_ = delegate; }

    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool on) { autoenables_ = on; }

    const std::optional<Font>& font() const { return font_; }
    void setFont(std::optional<Font> font) { font_ = std::move(font); }

    std::size_t numberOfItems() const { return items_.size(); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    const std::shared_ptr<MenuItem>& itemAt(std::size_t index) const { return items_.at(index); }

    // An item belongs to one menu at a time: adding it here takes it out of its old menu.
    void addItem(std::shared_ptr<MenuItem> item);
    void insertItem(std::shared_ptr<MenuItem> item, std::size_t index);
    void removeItemAt(std::size_t index);
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeAllItems();

    // First item whose title equals the text exactly; null if none.
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    // Position of the item, or nullopt.
    std::optional<std::size_t> indexOfItem(const MenuItem& item) const;

    // The item whose submenu this menu is, and the menu holding that item.
    std::shared_ptr<MenuItem> parentItem() const { return parent_.lock(); }
    std::shared_ptr<Menu> supermenu() const;

    // An empty-or-full copy: same title, delegate, automatic enabling and font, and copies of
    // every item. A copy of an empty placeholder is an empty placeholder that its delegate
    // will fill when it opens.
    std::shared_ptr<Menu> copy() const;

private:
    friend class MenuItem;
    explicit Menu(std::string title) : title_(std::move(title)) {}
    void detach(const std::shared_ptr<MenuItem>& item);

    std::string title_;
    MenuDelegate* delegate_ = nullptr;
    bool autoenables_ = true;
    std::optional<Font> font_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::weak_ptr<MenuItem> parent_;
};

}  // namespace tarnlow
