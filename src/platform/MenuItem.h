#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Font.h"

namespace tarnlow {

class Menu;
class MenuTarget;

// Native modifier bits used for key equivalents and the stored hot key.
namespace modifier {
inline constexpr std::uint32_t kShift = 0x20000;
inline constexpr std::uint32_t kControl = 0x40000;
inline constexpr std::uint32_t kOption = 0x80000;
inline constexpr std::uint32_t kCommand = 0x100000;
}  // namespace modifier

// One entry of a menu. Plain data with no locks: it may be built on any thread, and belongs to
// one thread at a time.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
public:
    static std::shared_ptr<MenuItem> create(std::string title = {}, std::string action = {},
                                            std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();

    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;
    ~MenuItem();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // The font of an attributed title; the text stays title().
    const std::optional<Font>& titleFont() const { return titleFont_; }
    void setTitleFont(std::optional<Font> font) { titleFont_ = std::move(font); }

    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    // A check or radio item: it shows its box also while its state is off.
    bool isToggle() const { return toggle_; }
    void setToggle(bool toggle) { toggle_ = toggle; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // One character in UTF-8, or empty.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }

    // The application's access key (mnemonic) for the entry: one character in lower case, in
    // UTF-8, or empty. A menu shows it underlined in the title and chooses the entry by it.
    const std::string& accessKey() const { return accessKey_; }
    void setAccessKey(std::string key) { accessKey_ = std::move(key); }

    std::uint32_t keyEquivalentModifierMask() const { return modifierMask_; }
    void setKeyEquivalentModifierMask(std::uint32_t mask) { modifierMask_ = mask; }

    bool isAlternate() const { return alternate_; }
    void setAlternate(bool alternate) { alternate_ = alternate; }

    bool isSeparatorItem() const { return separator_; }

    const std::shared_ptr<MenuTarget>& target() const { return target_; }
    void setTarget(std::shared_ptr<MenuTarget> target) { target_ = std::move(target); }

    // Empty means no action.
    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    bool hasSubmenu() const { return submenu_ != nullptr; }
    // Attaches (or, with null, detaches) a submenu, replacing any earlier one.
    void setSubmenu(std::shared_ptr<Menu> submenu);

    // The menu that holds this item, if any.
    std::shared_ptr<Menu> menu() const { return menu_.lock(); }

    // Sends the action to the target; does nothing without both. Returns whether it was sent.
    bool performAction();

    // A copy with the same title, font, state, toggle flag, enabled flag, key equivalent, access
    // key, mask, alternate flag, target (shared) and action; a submenu is copied too (see
    // Menu::copy).
    std::shared_ptr<MenuItem> copy() const;

private:
    friend class Menu;
    MenuItem() = default;

    std::string title_;
    std::optional<Font> titleFont_;
    int state_ = 0;
    bool toggle_ = false;
    bool enabled_ = true;
    std::string keyEquivalent_;
    std::string accessKey_;
    std::uint32_t modifierMask_ = modifier::kCommand;
    bool alternate_ = false;
    bool separator_ = false;
    std::shared_ptr<MenuTarget> target_;
    std::string action_;
    std::shared_ptr<Menu> submenu_;
    std::weak_ptr<Menu> menu_;
};

}  // namespace tarnlow
