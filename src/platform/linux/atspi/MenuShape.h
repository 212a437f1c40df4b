#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiNode.h"
#include "platform/linux/atspi/KeyBinding.h"

namespace tarnlow::lnx {

// How an AT-SPI object is presented to the mirror. The mirror expects a menu-bar item or menu
// item to hold one untitled "AXMenu" element that holds the items (Qt's shape). GTK instead
// exposes a titled object of role menu that holds its items directly: it is presented as a
// titled "AXMenuItem" whose only child is a virtual "AXMenu" facet of the same object.
enum class Facet : std::uint8_t {
    Object,       // the object as it is (or, for GTK's titled menu, as the item)
    VirtualMenu,  // the untitled "AXMenu" standing between GTK's titled menu and its items
    Unfilled,     // the one disabled entry of a menu its application fills only when it opens
                  // it; its node's name is the entry's text
};

// Where the object was met, which decides what an object of role menu is.
enum class Placement : std::uint8_t {
    Unknown,  // not met as a child (a menu bar found by search, an application)
    InMenu,   // a child of a menu bar or of an "AXMenu": an entry of that menu
    InItem,   // a child of a menu item: the item's submenu (Qt's shape)
    Other,    // a child of anything else
};

struct Presentation {
    std::string role;                  // "AXMenuBar", "AXMenu", "AXMenuItem", "AXTextField"...
    std::optional<std::string> title;  // nothing: the element lists no title
    bool holdsVirtualMenu = false;     // GTK's titled menu: its one child is the virtual facet
};

class MenuShape {
public:
    static Presentation present(const NodeInfo& node, Facet facet, Placement placement);
    // What the children of an element so presented are.
    static Placement placementOfChildren(const Presentation& parent);
    // The attributes the element can give; none of them needs a request to list.
    static std::vector<std::string> attributeNames(const NodeInfo& node, Facet facet,
                                                   Placement placement);
    // The attributes that come from the node alone: role, title, enabled, mark and the key
    // equivalent. AttributeUnsupported for any other, or one the element does not list.
    static AXResult attribute(const NodeInfo& node, Facet facet, Placement placement,
                              const std::string& name);

    // The accelerator of the node's key binding. Qt gives an item without a shortcut its
    // mnemonic instead ("Alt+R" for "Open &Recent"): Alt with a letter of the title is taken for
    // a mnemonic, not a shortcut.
    static std::optional<KeyBinding> keyBinding(const NodeInfo& node);
    // The access key of the node's key binding: GTK's mnemonic field, or Qt's Alt and a letter
    // that keyBinding() takes for a mnemonic.
    static std::optional<std::string> accessKey(const NodeInfo& node);

    // Which entries of one menu its application does not show: those without the visible state
    // (entries of a closed menu are visible, though not showing). A menu none of whose entries
    // is visible tells nothing by it, and keeps them all. Null: an entry that could not be read.
    static std::vector<bool> hiddenEntries(const std::vector<const NodeInfo*>& entries);

    // The accessible name without the padding GTK appends to make room for accelerators.
    static std::string stripPadding(const std::string& name);
    // The AT-SPI role's own name ("push button"), for roles the mirror does not compare.
    static std::string roleName(std::uint32_t role);

private:
    // The node's accelerator and access key, out of one parse of its key binding.
    struct Keys {
        std::optional<KeyBinding> binding;
        std::optional<std::string> accessKey;
    };
    static Keys keysOf(const NodeInfo& node);
    static std::vector<std::string> namesOf(const NodeInfo& node, Facet facet, const Presentation& p, const Keys& keys);
};

}  // namespace tarnlow::lnx
