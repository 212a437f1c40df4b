/*
 * Turns an accessibility node into the role, title and attributes of a menu element. present()
 * settles role and title from the node, its facet and its placement, and placementOfChildren()
 * derives from that result the placement to pass when the children are presented, so a walk goes
 * down the tree by alternating the two. attribute() answers only names that namesOf() lists, and
 * both work from the same presentation and keys. Nothing is kept between calls.
 */
#include "platform/linux/atspi/MenuShape.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/atspi/KeyBinding.h"

namespace tarnlow::lnx {

namespace {

bool isMenuRole(std::uint32_t role) {
    return role == atspiRole::kMenu || role == atspiRole::kPopupMenu;
}

bool isTextRole(std::uint32_t role) {
    return role == atspiRole::kEntry || role == atspiRole::kText ||
           role == atspiRole::kPasswordText || role == atspiRole::kSpinButton;
}

// Items of these roles list a mark character even while off; others list one only when they carry
// the checked state.
bool isToggleRole(std::uint32_t role) {
    return role == atspiRole::kCheckMenuItem || role == atspiRole::kRadioMenuItem;
}

// The check mark the accessibility interface gives for a checked item.
constexpr const char* kCheckMark = "\xE2\x9C\x93";  // U+2713

}  // namespace

// Cuts spaces and tabs at the end only, so "Open  " becomes "Open". A name made of nothing but
// padding becomes empty, which present() treats as having no title.
std::string MenuShape::stripPadding(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t')) --end;
    return name.substr(0, end);
}

std::string MenuShape::roleName(std::uint32_t role) {
    // The position in the table is the role number: 0 is "invalid", 33 is "menu", 43 is "push
    // button". A name inserted or removed in the middle would shift all those after it.
    static const char* const names[] = {
        "invalid", "accelerator label", "alert", "animation", "arrow", "calendar", "canvas",
        "check box", "check menu item", "color chooser", "column header", "combo box",
        "date editor", "desktop icon", "desktop frame", "dial", "dialog", "directory pane",
        "drawing area", "file chooser", "filler", "focus traversable", "font chooser", "frame",
        "glass pane", "html container", "icon", "image", "internal frame", "label",
        "layered pane", "list", "list item", "menu", "menu bar", "menu item", "option pane",
        "page tab", "page tab list", "panel", "password text", "popup menu", "progress bar",
        "push button", "radio button", "radio menu item", "root pane", "row header",
        "scroll bar", "scroll pane", "separator", "slider", "spin button", "split pane",
        "status bar", "table", "table cell", "table column header", "table row header",
        "tearoff menu item", "terminal", "text", "toggle button", "tool bar", "tool tip",
        "tree", "tree table", "unknown", "viewport", "window", "extended", "header", "footer",
        "paragraph", "ruler", "application", "autocomplete", "edit bar", "embedded", "entry",
        "chart", "caption", "document frame", "heading", "page", "section", "redundant object",
        "form", "link", "input method window", "table row", "tree item", "document spreadsheet",
        "document presentation", "document text", "document web", "document email", "comment",
        "list box", "grouping", "image map", "notification", "info bar", "level bar",
        "title bar", "block quote", "audio", "video", "definition", "article", "landmark",
        "log", "marquee", "math", "rating", "timer", "static", "math fraction", "math root",
        "subscript", "superscript", "description list", "description term",
        "description value", "footnote", "content deletion", "content insertion", "mark",
        "suggestion", "push button menu",
    };
    // A number past the end of the table still gets a name of its own, such as "role 500".
    if (role < sizeof names / sizeof names[0]) return names[role];
    return "role " + std::to_string(role);
}

std::optional<KeyBinding> MenuShape::keyBinding(const NodeInfo& node) { return keysOf(node).binding; }

std::optional<std::string> MenuShape::accessKey(const NodeInfo& node) { return keysOf(node).accessKey; }

MenuShape::Keys MenuShape::keysOf(const NodeInfo& node) {
    Keys keys;
    if (!node.keyBinding) return keys;
    // A semicolon marks GTK's form, where accelerator and mnemonic have separate fields and need
    // no guessing. Only bare text can mean either one.
    const bool fields = node.keyBinding->find(';') != std::string::npos;
    keys.binding = parseKeyBinding(*node.keyBinding);
    if (keys.binding && !fields) {
        // Alt alone is 2 | 8 = 10. Alt with Shift gives 11 and Alt with Ctrl gives 2, so both of
        // those remain shortcuts whatever the title holds.
        const bool altOnly = keys.binding->modifiers == (modifierBits::kOption | modifierBits::kNoCommand);
        // A size of 1 limits the test to single-byte characters, as the title is compared byte by
        // byte below.
        if (altOnly && keys.binding->commandChar && keys.binding->commandChar->size() == 1) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values, which bytes of UTF-8 text can have as plain char.
            const char key = static_cast<char>(std::tolower(static_cast<unsigned char>((*keys.binding->commandChar)[0])));
            // For "Alt+R" on "Open Recent" the key is 'r', the title's 'R' matches, and the
            // binding is dropped so that the text is read as a mnemonic below. "Alt+X" matches no
            // letter of that title and stays a shortcut.
            for (char c : node.name)
                if (std::tolower(static_cast<unsigned char>(c)) == key) {
                    keys.binding.reset();
                    break;
                }
        }
    }
    // Bare text yields a shortcut or an access key, not both. GTK's fields may yield both, so they
    // go on to the mnemonic even with a binding found.
    if (!fields && keys.binding) return keys;
    keys.accessKey = parseMnemonic(*node.keyBinding);
    return keys;
}

std::vector<bool> MenuShape::hiddenEntries(const std::vector<const NodeInfo*>& entries) {
    // The result runs parallel to the entries, index for index. A null entry keeps false, so an
    // entry that could not be read is not reported as hidden.
    std::vector<bool> hidden(entries.size(), false);
    const bool tells = std::any_of(entries.begin(), entries.end(), [](const NodeInfo* n) {
        return n && n->hasState(atspiState::kVisible);
    });
    if (!tells) {
        // Qt 5 marks no entry of a closed menu visible; those it hides have no place on screen,
        // while those it shows have one.
        const bool somePlaced = std::any_of(entries.begin(), entries.end(), [](const NodeInfo* n) { return n && n->placed; });
        // Entries that are placed, not placed and null give false, true, false. If none is placed
        // the loop does not run at all; otherwise every readable entry of such a menu would be
        // hidden.
        for (std::size_t i = 0; i < entries.size() && somePlaced; ++i) hidden[i] = entries[i] && !entries[i]->placed;
        return hidden;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        hidden[i] = entries[i] && !entries[i]->hasState(atspiState::kVisible);
    return hidden;
}

Presentation MenuShape::present(const NodeInfo& node, Facet facet, Placement placement) {
    Presentation p;
    // The two artificial facets are settled before the node's role is looked at, since the virtual
    // menu shares its node with the titled item that holds it.
    if (facet == Facet::VirtualMenu) {
        p.role = ax::kRoleMenu;
        return p;
    }
    if (facet == Facet::Unfilled) {
        p.role = ax::kRoleMenuItem;
        p.title = node.name;
        return p;
    }
    const std::string name = stripPadding(node.name);
    const std::uint32_t role = node.role;
    // A menu bar's name is dropped: the presentation has no title, so none is listed.
    if (role == atspiRole::kMenuBar) {
        p.role = ax::kRoleMenuBar;
    } else if (isMenuRole(role)) {
        // Below an item it is that item's submenu (Qt). Met as an entry of a menu, or on its
        // own with a name, it is GTK's titled menu: an item holding the virtual submenu.
        const bool entry = placement == Placement::InMenu ||
                           ((placement == Placement::Unknown || placement == Placement::Other) &&
                            !name.empty());
        // A menu named "File" met in a menu bar becomes an "AXMenuItem" titled "File" that holds
        // the virtual menu. The same node met below an item becomes an untitled "AXMenu".
        if (entry && !name.empty()) {
            p.role = ax::kRoleMenuItem;
            p.title = name;
            p.holdsVirtualMenu = true;
        } else if (entry) {
            p.role = ax::kRoleMenuItem;  // an untitled submenu entry: skipped like any
            p.holdsVirtualMenu = true;
        } else {
            p.role = ax::kRoleMenu;
        }
    } else if (atspiRole::isItem(role)) {
        p.role = ax::kRoleMenuItem;
        // An empty name leaves the title unset rather than empty, and the element then lists no
        // title attribute.
        if (!name.empty()) p.title = name;
    } else if (role == atspiRole::kSeparator) {
        p.role = ax::kRoleMenuItem;
        // Unlike an unnamed item, a separator has a title that is set but empty, so the attribute
        // is listed and reads as "".
        p.title = std::string();
    } else if (isTextRole(role)) {
        p.role = ax::kRoleTextField;
    } else if (role == atspiRole::kApplication) {
        p.role = "AXApplication";
        if (!name.empty()) p.title = name;
    } else {
        p.role = roleName(role);
        if (!name.empty()) p.title = name;
    }
    return p;
}

Placement MenuShape::placementOfChildren(const Presentation& parent) {
    // The virtual facet also has the role "AXMenu", so the entries of GTK's titled menu come out
    // as InMenu, just like those of a real menu.
    if (parent.role == ax::kRoleMenuBar || parent.role == ax::kRoleMenu) return Placement::InMenu;
    if (parent.role == ax::kRoleMenuItem) return Placement::InItem;
    return Placement::Other;
}

std::vector<std::string> MenuShape::attributeNames(const NodeInfo& node, Facet facet,
                                                   Placement placement) {
    // namesOf() returns for these facets before it looks at the presentation or the keys, so empty
    // ones will do.
    if (facet == Facet::VirtualMenu || facet == Facet::Unfilled) return namesOf(node, facet, {}, {});
    return namesOf(node, facet, present(node, facet, placement), keysOf(node));
}

// Keeps the rule that attribute() relies on: a title, binding part or access key is listed only
// when its optional is set. Listing one without that test would make attribute() dereference an
// empty optional.
std::vector<std::string> MenuShape::namesOf(const NodeInfo& node, Facet facet, const Presentation& p,
                                            const Keys& keys) {
    std::vector<std::string> names{ax::kRole, ax::kChildren};
    if (facet == Facet::VirtualMenu) return names;
    // The title is listed without a test because present() sets it for this facet, even from an
    // empty name.
    if (facet == Facet::Unfilled) return {ax::kRole, ax::kChildren, ax::kTitle, ax::kEnabled};
    if (p.title) names.push_back(ax::kTitle);
    // An application stops here, without enabled state, mark, key equivalent or size.
    if (node.role == atspiRole::kApplication) {
        names.push_back(ax::kMenuBar);
        return names;
    }
    names.push_back(ax::kEnabled);
    if (node.hasState(atspiState::kChecked) || isToggleRole(node.role)) names.push_back(ax::kMenuItemMarkChar);
    if (keys.binding) {
        names.push_back(ax::kMenuItemCmdModifiers);
        if (keys.binding->commandChar) names.push_back(ax::kMenuItemCmdChar);
        if (keys.binding->glyph) names.push_back(ax::kMenuItemCmdGlyph);
    }
    if (keys.accessKey) names.push_back(ax::kMenuItemAccessKey);
    names.push_back(ax::kSize);
    return names;
}

AXResult MenuShape::attribute(const NodeInfo& node, Facet facet, Placement placement,
                              const std::string& name) {
    // The node's presentation and key binding, each worked out once for the look at it.
    const Presentation p = present(node, facet, placement);
    const Keys keys = facet == Facet::Object ? keysOf(node) : Keys{};
    const auto names = namesOf(node, facet, p, keys);
    // This test guards the dereferences below: a name that gets past it has its value set.
    if (std::find(names.begin(), names.end(), name) == names.end())
        return {AXError::AttributeUnsupported, {}};
    if (name == ax::kRole) return {AXError::Success, p.role};
    if (name == ax::kTitle) return {AXError::Success, *p.title};
    if (name == ax::kEnabled) {
        if (facet == Facet::Unfilled) return {AXError::Success, AXBoolean::False};
        // Both states are required; a node with only one of them is reported as disabled.
        const bool on = node.hasState(atspiState::kEnabled) && node.hasState(atspiState::kSensitive);
        return {AXError::Success, on ? AXBoolean::True : AXBoolean::False};
    }
    // A toggle that is off has an empty mark: its box shows, empty.
    if (name == ax::kMenuItemMarkChar)
        return {AXError::Success, std::string(node.hasState(atspiState::kChecked) ? kCheckMark : "")};
    if (name == ax::kMenuItemCmdModifiers || name == ax::kMenuItemCmdChar ||
        name == ax::kMenuItemCmdGlyph) {
        if (name == ax::kMenuItemCmdModifiers) return {AXError::Success, keys.binding->modifiers};
        if (name == ax::kMenuItemCmdChar) return {AXError::Success, *keys.binding->commandChar};
        return {AXError::Success, *keys.binding->glyph};
    }
    if (name == ax::kMenuItemAccessKey) return {AXError::Success, *keys.accessKey};
    // Listed, but not a fact of the node: children, size, menu bar.
    return {AXError::AttributeUnsupported, {}};
}

}  // namespace tarnlow::lnx
