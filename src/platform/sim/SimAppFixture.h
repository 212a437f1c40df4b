#pragma once

// A simulated application's accessibility tree, written as an indented text that reads like
// the menu itself:
//
//   menubar
//     "Apple"
//       menu
//         "About This Mac"
//     "File"
//       menu
//         "New" cmd=N mods=0
//         "Open Recent"
//           menu
//             "a.txt"
//         "-"
//         "Print" disabled
//         "Print Now" cmd=P mods=2 primary="Print"
//         "Save As" cmd=S mods=1 checked
//
// One element per line; a line's parent is the nearest line above it that is indented less.
// Blank lines and lines starting with '#' are ignored.
//
// A line is `[kind] ["title"] [attribute...]`:
//   kind      menubar (role AXMenuBar), menu (AXMenu), item (AXMenuItem), separator (an
//             AXMenuItem titled ""), textfield (AXTextField), element (set role= yourself),
//             ref=ID (the element named ID appears again here: cycles without ownership).
//             Without a kind the line is an item: AXMenuBarItem directly below the menu
//             bar, AXMenuItem elsewhere. menubar, menu, item, textfield and element are
//             untitled unless a title follows.
//   "title"   the AXTitle value, in double quotes; \" and \\ escape. "" and "-" are the two
//             separator titles.
//   attributes (no spaces inside one, quote a value that needs them):
//     cmd=C          AXMenuItemCmdChar (cmd="[" for odd characters)
//     key=K          AXMenuItemAccessKey (the entry's access key)
//     mods=N         AXMenuItemCmdModifiers (a number)
//     glyph=N        AXMenuItemCmdGlyph (a number)
//     disabled       AXEnabled false (items are enabled by default)
//     enabled=none   AXEnabled listed but without a value
//     checked        AXMenuItemMarkChar "✓";  mark=X  any other mark character
//     size=WxH       AXSize (default 100x20); size=0x0 for a hidden Services entry
//     primary="T"    AXMenuItemPrimaryUIElement: the sibling titled T (primary=self: itself)
//     role=R         the AXRole value
//     missing=A,B    these attributes are not listed at all (AXTitle, AXRole, ...)
//     fail=A,B       reading these attributes fails (listed, the read answers Failure);
//                    fail=A:cannot gives CannotComplete, fail=A:invalid InvalidElement,
//                    fail=A:novalue NoValue
//     invalid        every request on this element answers InvalidElement
//     id=NAME        names the element for ref= and for paths ("#NAME")
//
// An empty text is an application without a menu bar.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Geometry.h"

namespace tarnlow::sim {

struct SimApp;

// One element of a simulated application. Tests change nodes only through SimAccessibility,
// which holds its lock while they do.
struct SimNode {
    SimNode() = default;
    SimNode(const SimNode&) = delete;
    SimNode& operator=(const SimNode&) = delete;
    // Deep trees are torn down without recursion.
    ~SimNode();

    std::string role = "AXMenuItem";
    std::optional<std::string> title;
    // True, false, or listed without a value (nullopt).
    std::optional<bool> enabled = true;
    std::optional<std::string> markChar;
    std::optional<std::string> cmdChar;
    std::optional<std::string> accessKey;
    std::optional<std::int64_t> cmdModifiers;
    std::optional<std::int64_t> cmdGlyph;
    // Title of the sibling that is this item's primary element; "\x01self" for itself.
    std::optional<std::string> primaryTitle;
    std::optional<Size> size = Size{100, 20};
    std::set<std::string> missing;
    std::map<std::string, AXError> failing;
    bool invalid = false;
    std::string id;
    // A reference line: this position shows the node with this id.
    std::string refId;
    std::vector<std::shared_ptr<SimNode>> children;

    // Filled when the node enters an application (SimAccessibility).
    SimApp* app = nullptr;
    SimNode* parent = nullptr;
    std::weak_ptr<SimNode> refTarget;
    std::weak_ptr<SimNode> primary;
    std::uint64_t serial = 0;

    // The title if set, else the role; for messages.
    std::string label() const;
};

inline constexpr const char* kSelfPrimary = "\x01self";

// Parses the text above. A malformed line throws std::invalid_argument naming its line number:
// fixtures are written by tests, and a broken one should stop the test at once.
class SimAppFixture {
public:
    // The menu bar (root of the text), or null for an empty text.
    static std::shared_ptr<SimNode> parse(std::string_view text);
    // The lines as a list of sibling trees (for adding elements to a menu).
    static std::vector<std::shared_ptr<SimNode>> parseForest(std::string_view text);
    // An independent copy of a tree (ids and references kept, nothing filled).
    static std::shared_ptr<SimNode> clone(const SimNode& node);
};

}  // namespace tarnlow::sim
