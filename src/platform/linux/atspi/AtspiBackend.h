#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/linux/atspi/AtspiNode.h"

namespace tarnlow::lnx {

// The time limit of every request to another application, in milliseconds. An application that
// does not answer within it makes the request fail with CannotComplete.
inline constexpr int kRequestTimeoutMs = 1500;

// The transport below the accessibility layer: plain AT-SPI requests, each ending (answer,
// error or time limit). Every operation may be called from several threads at once. Batches
// are pipelined: all requests go out before the first answer is awaited.
class AtspiBackend {
public:
    virtual ~AtspiBackend() = default;

    // True when the accessibility bus is reachable; connects (again) when needed.
    virtual bool connect() = 0;

    struct Children {
        AXError error = AXError::Failure;
        std::vector<ObjectRef> children;
    };
    virtual std::vector<Children> children(const std::vector<ObjectRef>& objects) = 0;

    struct Described {
        AXError error = AXError::Failure;
        NodeInfo node;
    };
    // Role, name, states and child count of each object, and with `keyBinding` the key
    // binding of its first action.
    virtual std::vector<Described> describe(const std::vector<ObjectRef>& objects,
                                            bool keyBinding) = 0;

    // A question put to an object about its own children at once (Collection.GetMatches, not
    // descending): the children whose role is any of `roles` (none: any role) and that have all
    // of `states`.
    struct MatchRule {
        std::vector<std::uint32_t> roles;
        std::uint64_t states = 0;
    };
    struct MatchedChildren {
        AXError error = AXError::Failure;  // of reading the children
        std::vector<ObjectRef> children;
        // Of the questions: AttributeUnsupported where the application is not asked so.
        AXError matchError = AXError::AttributeUnsupported;
        std::vector<std::vector<ObjectRef>> matches;  // per rule, when matchError is Success
    };
    // The children of `parent` and, in the same burst, the answer to each rule.
    virtual MatchedChildren childrenMatching(const ObjectRef& parent,
                                             const std::vector<MatchRule>& rules) = 0;
    // The answers alone (`children` stays empty).
    virtual MatchedChildren matchChildren(const ObjectRef& parent, const std::vector<MatchRule>& rules) = 0;
    // The same questions about everything below `root` (descending), at most `limit` matches a
    // rule, in the tree's order; AttributeUnsupported where the application is not asked so.
    virtual MatchedChildren matchDescendants(const ObjectRef& root, const std::vector<MatchRule>& rules,
                                             std::size_t limit) {
        (void)root, (void)rules, (void)limit;
        return {};
    }

    // Name and child count of each object, and the key binding of its first action where
    // `keyBinding` says so: what the questions about children cannot tell. Role and states are
    // left unread (zero).
    virtual std::vector<Described> namesOf(const std::vector<ObjectRef>& objects,
                                           const std::vector<bool>& keyBinding) = 0;

    struct States {
        AXError error = AXError::Failure;
        std::uint64_t states = 0;
    };
    // The menus below `root` for one read: the children of every object down the tree that
    // holds entries, each child with its facts (key bindings of items included). In two rounds
    // where the application's bridge keeps a cache of its objects; elsewhere level by level,
    // one round a level and `levels` deep at most. At most `limit` children in all; what lies
    // beyond is left out (and read on its own when asked for). Nothing where the menus cannot
    // be read ahead (they fill as they open).
    struct Branch {
        ObjectRef parent;
        std::vector<ObjectRef> children;
        std::vector<Described> facts;
    };
    static constexpr int kAllLevels = 16;
    virtual std::vector<Branch> readTree(const ObjectRef& root, std::size_t limit, int levels);

    // The bridge's own account of every object of an application (GTK's cache), in one round
    // together with the application's windows in its order: each object's role, name, states
    // and parent. AttributeUnsupported where the bridge keeps none.
    struct CachedObject {
        ObjectRef object;
        ObjectRef parent;
        std::string name;
        std::uint32_t role = 0;
        std::uint64_t states = 0;
        std::int32_t childCount = -1;  // as the bridge counts them; -1 where it does not tell
    };
    struct ObjectCache {
        AXError error = AXError::AttributeUnsupported;
        std::vector<CachedObject> objects;
        std::vector<ObjectRef> windows;  // the application's children
    };
    virtual ObjectCache cachedObjects(const ObjectRef& application);
    // The menus below `root` as readTree reads them, out of a cache read before for the same
    // read: one round (the order of every menu and the key binding of every item).
    virtual std::vector<Branch> readTree(const ObjectRef& root, std::size_t limit, const ObjectCache& cache);

    // The states alone of each object.
    virtual std::vector<States> states(const std::vector<ObjectRef>& objects) = 0;

    virtual AXError extents(const ObjectRef& object, Rect& rect) = 0;
    // Runs the action named click, press or activate (else the first).
    virtual AXError press(const ObjectRef& object) = 0;
    // Gives the object the keyboard focus in its application.
    virtual AXError grabFocus(const ObjectRef& /*object*/) { return AXError::ActionUnsupported; }
    // The object below `root` that has the keyboard focus; nothing where none has or the
    // application does not tell.
    virtual std::optional<ObjectRef> focusedBelow(const ObjectRef& /*root*/) { return std::nullopt; }
    // The toolkit an application names ("GTK", "Qt", "Gecko"); empty where it does not say.
    virtual std::string toolkitName(const std::string& /*bus*/) { return {}; }

    // The applications registered on the bus (their root objects).
    virtual AXError applications(std::vector<ObjectRef>& roots) = 0;
    // The process of each bus name; 0 where it cannot be told.
    virtual std::vector<long> processIdentifiers(const std::vector<std::string>& buses) = 0;

    // True when the application behind the bus name is known to be still there without a
    // request (a direct connection to it is open); false when that cannot be told so.
    virtual bool knownAlive(const std::string& bus) { return bus.empty() && false; }

    // The bus and its registry answer.
    virtual bool registryAnswers() = 0;
    // The desktop's switch for assistive technologies (org.a11y.Status.IsEnabled).
    virtual bool accessibilityEnabled() = 0;
    virtual bool enableAccessibility() = 0;

    // Requests sent so far.
    virtual std::uint64_t requestCount() const = 0;
};

}  // namespace tarnlow::lnx
