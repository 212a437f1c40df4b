#include "platform/linux/atspi/DBusAtspiBackend.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "platform/linux/atspi/AtspiWire.h"
#include "platform/linux/atspi/RequestBatch.h"

namespace tarnlow::lnx {

using namespace wire;

namespace {

Deadline oneLimitFromNow() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
}

// The first error of a fact, where the object read well so far.
void fail(AXError& error, AXError e) {
    if (error == AXError::Success) error = e == AXError::Success ? AXError::Failure : e;
}

}  // namespace

std::shared_ptr<DBusAtspiBackend> DBusAtspiBackend::shared() {
    static std::shared_ptr<DBusAtspiBackend> backend = std::make_shared<DBusAtspiBackend>();
    return backend;
}

bool DBusAtspiBackend::connect() { return bus_.accessibility(oneLimitFromNow()) != nullptr; }

std::unordered_map<std::string, std::string> DBusAtspiBackend::askToolkits(const std::vector<std::string>& buses,
                                                                           ToolkitsAsked& asked) {
    std::unordered_map<std::string, std::string> result;
    std::lock_guard lock(mutex_);
    for (const auto& bus : buses) {
        if (result.count(bus)) continue;
        auto it = toolkit_.find(bus);
        result[bus] = it != toolkit_.end() ? it->second : std::string();
        if (it == toolkit_.end()) asked.emplace_back(bus, kNotAsked);
    }
    return result;
}

void DBusAtspiBackend::sendToolkitQuestions(RequestBatch& batch, ToolkitsAsked& asked) {
    for (auto& [bus, at] : asked) at = batch.add(propertyGet(bus, kApplicationRootPath, kApplicationInterface, "ToolkitName"), bus);
}

void DBusAtspiBackend::keepToolkits(const RequestBatch& batch, const ToolkitsAsked& asked,
                                    std::unordered_map<std::string, std::string>& result) {
    std::lock_guard lock(mutex_);
    if (toolkit_.size() > 256) toolkit_.clear();
    for (const auto& [bus, at] : asked) {
        std::string toolkit;
        readStringProperty(batch.reply(at), toolkit);
        result[bus] = toolkit;
        // Asked once; an application that did not answer is asked again next time.
        if (batch.error(at) == AXError::Success || batch.error(at) == AXError::AttributeUnsupported)
            toolkit_[bus] = toolkit;
    }
}

std::unordered_map<std::string, std::string> DBusAtspiBackend::toolkits(const std::vector<std::string>& buses,
                                                                        Deadline deadline) {
    RequestBatch batch(bus_, deadline);
    ToolkitsAsked asked;
    auto result = askToolkits(buses, asked);
    if (asked.empty()) return result;
    sendToolkitQuestions(batch, asked);
    batch.wait();
    keepToolkits(batch, asked, result);
    return result;
}

bool DBusAtspiBackend::isGtk(const std::string& toolkit) {
    // GTK 2 names its accessibility module (gail); the bridge is GTK 3's.
    return toolkit == "GTK" || toolkit == "gtk" || toolkit == "Gtk" || toolkit == "GAIL";
}

std::string DBusAtspiBackend::toolkitName(const std::string& bus) {
    return toolkits({bus}, oneLimitFromNow())[bus];
}

std::vector<DBusAtspiBackend::Children> DBusAtspiBackend::children(const std::vector<ObjectRef>& objects) {
    std::vector<Children> results(objects.size());
    RequestBatch batch(bus_, oneLimitFromNow());
    for (const auto& o : objects) batch.add(methodCall(o.bus, o.path, kAccessibleInterface, "GetChildren"), o.bus);
    batch.wait();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        results[i].error = batch.error(i);
        if (results[i].error == AXError::Success && !readObjectRefs(batch.reply(i), results[i].children))
            results[i].error = AXError::Failure;
    }
    return results;
}

std::vector<DBusAtspiBackend::Described> DBusAtspiBackend::describe(const std::vector<ObjectRef>& objects,
                                                                    bool keyBinding) {
    return readFacts(objects, true, std::vector<bool>(objects.size(), keyBinding));
}

std::vector<DBusAtspiBackend::Described> DBusAtspiBackend::namesOf(const std::vector<ObjectRef>& objects,
                                                                   const std::vector<bool>& keyBinding) {
    return readFacts(objects, false, keyBinding);
}

DBusAtspiBackend::Asked DBusAtspiBackend::askFacts(RequestBatch& batch, const ObjectRef& o, bool roleAndStates,
                                                    bool gtk, bool keyBinding, bool childCount) {
    // Per object: role and states, name and child count (one request where the application
    // takes GetAll, else two), and the key binding.
    Asked a;
    if (roleAndStates) {
        a.role = batch.add(methodCall(o.bus, o.path, kAccessibleInterface, "GetRole"), o.bus);
        a.states = batch.add(methodCall(o.bus, o.path, kAccessibleInterface, "GetState"), o.bus);
    }
    if (gtk) {
        DBusMessage* all = methodCall(o.bus, o.path, kPropertiesInterface, "GetAll");
        const char* interface = kAccessibleInterface;
        if (all) dbus_message_append_args(all, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
        a.all = batch.add(all, o.bus);
    } else {
        a.name = batch.add(propertyGet(o.bus, o.path, kAccessibleInterface, "Name"), o.bus);
        if (childCount) a.count = batch.add(propertyGet(o.bus, o.path, kAccessibleInterface, "ChildCount"), o.bus);
    }
    if (keyBinding)
        a.key = batch.add(withInt32(methodCall(o.bus, o.path, kActionInterface, "GetKeyBinding"), 0), o.bus);
    // A menu entry's interfaces tell where nothing else does (Qt 5 marks no entry of a closed
    // menu visible) whether its menu shows it: a hidden one has no place on screen.
    if (keyBinding && roleAndStates && !gtk)
        a.place = batch.add(methodCall(o.bus, o.path, kAccessibleInterface, "GetInterfaces"), o.bus);
    return a;
}

DBusAtspiBackend::Described DBusAtspiBackend::factsOf(const RequestBatch& batch, const Asked& a) {
    Described d;
    NodeInfo& n = d.node;
    d.error = AXError::Success;
    auto read = [&](std::size_t at, auto parse) {
        if (batch.error(at) != AXError::Success) fail(d.error, batch.error(at));
        else if (!parse(batch.reply(at))) fail(d.error, AXError::Failure);
    };
    // Role first: the request that decides whether the object is there at all.
    if (a.role != kNotAsked) read(a.role, [&](DBusMessage* r) { return readUint32(r, n.role); });
    if (a.states != kNotAsked) read(a.states, [&](DBusMessage* r) { return readStates(r, n.states); });
    if (a.all != kNotAsked) read(a.all, [&](DBusMessage* r) { return readAccessibleProperties(r, n); });
    if (a.name != kNotAsked) read(a.name, [&](DBusMessage* r) { return readStringProperty(r, n.name); });
    if (a.count != kNotAsked) read(a.count, [&](DBusMessage* r) { return readInt32Property(r, n.childCount); });
    if (a.key != kNotAsked) readKeyBinding(batch, a.key, d);
    std::vector<std::string> interfaces;
    if (a.place != kNotAsked && batch.error(a.place) == AXError::Success && readStrings(batch.reply(a.place), interfaces))
        n.placed = std::find(interfaces.begin(), interfaces.end(), kComponentInterface) != interfaces.end();
    return d;
}

void DBusAtspiBackend::readKeyBinding(const RequestBatch& batch, std::size_t at, Described& d) {
    std::string text;
    // Without the Action interface the object simply has no key binding (Qt says so with
    // UnknownObject); only an application that stopped answering fails the object.
    if (batch.error(at) == AXError::Success && readString(batch.reply(at), text))
        d.node.keyBinding = std::move(text);
    else if (batch.error(at) == AXError::CannotComplete)
        fail(d.error, AXError::CannotComplete);
}

std::vector<DBusAtspiBackend::Described> DBusAtspiBackend::readFacts(const std::vector<ObjectRef>& objects,
                                                                     bool roleAndStates,
                                                                     const std::vector<bool>& keyBinding) {
    std::vector<Described> results(objects.size());
    if (objects.empty()) return results;
    const Deadline deadline = oneLimitFromNow();
    std::vector<std::string> buses;
    for (const auto& o : objects) buses.push_back(o.bus);
    // An application not met before is asked its toolkit in the same burst, and meanwhile the
    // facts the way every toolkit answers them.
    RequestBatch batch(bus_, deadline);
    ToolkitsAsked toolkitsAsked;
    auto toolkit = askToolkits(buses, toolkitsAsked);
    sendToolkitQuestions(batch, toolkitsAsked);
    std::vector<Asked> asked(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
        asked[i] = askFacts(batch, objects[i], roleAndStates, isGtk(toolkit.at(objects[i].bus)),
                            i < keyBinding.size() && keyBinding[i]);
    batch.wait();
    keepToolkits(batch, toolkitsAsked, toolkit);
    for (std::size_t i = 0; i < objects.size(); ++i) results[i] = factsOf(batch, asked[i]);
    return results;
}

AtspiBackend::MatchedChildren DBusAtspiBackend::childrenMatching(const ObjectRef& parent,
                                                                const std::vector<MatchRule>& rules) {
    return readMatches(parent, rules, true);
}

AtspiBackend::MatchedChildren DBusAtspiBackend::matchChildren(const ObjectRef& parent,
                                                             const std::vector<MatchRule>& rules) {
    return readMatches(parent, rules, false);
}

AtspiBackend::MatchedChildren DBusAtspiBackend::matchDescendants(const ObjectRef& root,
                                                                const std::vector<MatchRule>& rules,
                                                                std::size_t limit) {
    return readMatches(root, rules, false, true, limit);
}

AtspiBackend::MatchedChildren DBusAtspiBackend::readMatches(const ObjectRef& parent,
                                                           const std::vector<MatchRule>& rules,
                                                           bool withChildren, bool descend, std::size_t limit) {
    MatchedChildren result;
    const Deadline deadline = oneLimitFromNow();
    // Only GTK's bridge is known to answer these questions soundly; the rest read one object at
    // a time.
    const bool ask = !rules.empty() && isGtk(toolkits({parent.bus}, deadline)[parent.bus]);
    RequestBatch batch(bus_, deadline);
    if (withChildren) batch.add(methodCall(parent.bus, parent.path, kAccessibleInterface, "GetChildren"), parent.bus);
    const std::size_t first = batch.size();
    if (ask)
        for (const auto& rule : rules)
            batch.add(getMatches(parent, rule, descend, static_cast<std::int32_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int32_t>::max()))),
                      parent.bus);
    batch.wait();
    result.error = AXError::Success;
    if (withChildren) {
        result.error = batch.error(0);
        if (result.error == AXError::Success && !readObjectRefs(batch.reply(0), result.children))
            result.error = AXError::Failure;
    }
    if (ask) {
        result.matchError = AXError::Success;
        result.matches.resize(rules.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const AXError e = batch.error(first + i);
            if (e != AXError::Success) result.matchError = e;
            else if (!readObjectRefs(batch.reply(first + i), result.matches[i])) result.matchError = AXError::Failure;
        }
        if (result.matchError != AXError::Success) result.matches.clear();
    }
    return result;
}

std::vector<AtspiBackend::Branch> DBusAtspiBackend::readTree(const ObjectRef& root, std::size_t limit, int levels) {
    const Deadline deadline = oneLimitFromNow();
    const std::string toolkit = toolkits({root.bus}, deadline)[root.bus];
    // Gecko makes a menu's entries only as it opens: its menus are read one by one, as they open.
    if (toolkit == "Gecko") return {};
    // Qt keeps no cache for its clients (GetItems answers nothing): the tree is read level by level.
    if (!isGtk(toolkit)) return readLevels(root, limit, levels, false, deadline);
    // The bridge fills its cache for clients that asked for its address.
    bus_.waitAddressAsked(root.bus, deadline);
    RequestBatch cache(bus_, deadline);
    cache.add(methodCall(root.bus, kCachePath, kCacheInterface, "GetItems"), root.bus);
    cache.wait();
    std::vector<CacheItem> items;
    if (cache.error(0) == AXError::CannotComplete || cache.error(0) == AXError::InvalidElement) return {};
    // A bridge without a cache, or one that keeps none for us.
    if (cache.error(0) != AXError::Success || !readCacheItems(cache.reply(0), items) || items.empty())
        return readLevels(root, limit, levels, true, deadline);
    return cachedTree(root, limit, items, deadline);
}

AtspiBackend::ObjectCache DBusAtspiBackend::cachedObjects(const ObjectRef& application) {
    ObjectCache cache;
    const Deadline deadline = oneLimitFromNow();
    if (!isGtk(toolkits({application.bus}, deadline)[application.bus])) return cache;
    bus_.waitAddressAsked(application.bus, deadline);
    RequestBatch batch(bus_, deadline);
    const auto items = batch.add(methodCall(application.bus, kCachePath, kCacheInterface, "GetItems"), application.bus);
    const auto windows =
        batch.add(methodCall(application.bus, application.path, kAccessibleInterface, "GetChildren"), application.bus);
    batch.wait();
    for (const auto at : {items, windows}) {
        if (batch.error(at) == AXError::CannotComplete || batch.error(at) == AXError::InvalidElement) {
            cache.error = batch.error(at);
            return cache;
        }
    }
    // A bridge without a cache, or one that keeps none for us.
    if (batch.error(items) != AXError::Success || !readCacheItems(batch.reply(items), cache.objects) ||
        cache.objects.empty() || batch.error(windows) != AXError::Success ||
        !readObjectRefs(batch.reply(windows), cache.windows)) {
        cache.objects.clear();
        cache.windows.clear();
        return cache;
    }
    cache.error = AXError::Success;
    return cache;
}

std::vector<AtspiBackend::Branch> DBusAtspiBackend::readTree(const ObjectRef& root, std::size_t limit,
                                                             const ObjectCache& cache) {
    if (cache.error != AXError::Success) return {};
    // A menu bar the account does not hold the menus of (LibreOffice's, as it starts): level by
    // level, in one burst a level, not menu by menu.
    const bool held = std::any_of(cache.objects.begin(), cache.objects.end(),
                                  [&](const CachedObject& o) { return o.parent == root; });
    if (!held) return readLevels(root, limit, kAllLevels, true, oneLimitFromNow());
    return cachedTree(root, limit, cache.objects, oneLimitFromNow());
}

std::vector<AtspiBackend::Branch> DBusAtspiBackend::cachedTree(const ObjectRef& root, std::size_t limit,
                                                               const std::vector<CachedObject>& items,
                                                               Deadline deadline) {
    std::unordered_map<std::string, const CacheItem*> byPath;
    std::unordered_map<std::string, std::vector<const CacheItem*>> below;  // unordered: GTK gives no index
    for (const auto& item : items) {
        if (item.object.bus != root.bus) continue;
        byPath[item.object.path] = &item;
        if (item.parent.bus == root.bus) below[item.parent.path].push_back(&item);
    }
    // The objects under the root, each once, within the limit; then, in one burst, the order of
    // every parent among them and the key binding of every item and submenu.
    std::vector<std::string> parents{root.path};
    std::unordered_set<std::string> seen{root.path};
    std::size_t taken = 0;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        auto it = below.find(parents[i]);
        if (it == below.end()) continue;
        for (const CacheItem* child : it->second)
            if (taken < limit && seen.insert(child->object.path).second) {
                ++taken;
                if (below.count(child->object.path)) parents.push_back(child->object.path);
            }
    }
    RequestBatch burst(bus_, deadline);
    std::vector<std::size_t> order(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i)
        order[i] = burst.add(methodCall(root.bus, parents[i], kAccessibleInterface, "GetChildren"), root.bus);
    std::unordered_map<std::string, std::size_t> keyOf;
    for (const auto& path : seen) {
        auto it = byPath.find(path);
        // A titled menu is GTK's entry that holds a submenu, with its access key; the untitled
        // one is the submenu itself, which has no key binding to ask.
        if (it != byPath.end() && (atspiRole::isItem(it->second->role) ||
                                   (it->second->role == atspiRole::kMenu && !it->second->name.empty())))
            keyOf[path] = burst.add(withInt32(methodCall(root.bus, path, kActionInterface, "GetKeyBinding"), 0), root.bus);
    }
    burst.wait();

    std::vector<Branch> tree;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        Branch branch{ObjectRef{root.bus, parents[i]}, {}, {}};
        if (burst.error(order[i]) != AXError::Success || !readObjectRefs(burst.reply(order[i]), branch.children))
            continue;
        bool known = true;
        for (const auto& child : branch.children) {
            auto it = child.bus == root.bus ? byPath.find(child.path) : byPath.end();
            // A child the cache does not tell (another application's, or one made since): the
            // parent is read on its own.
            if (it == byPath.end() || !seen.count(child.path)) {
                known = false;
                break;
            }
            Described d;
            d.error = AXError::Success;
            d.node.role = it->second->role;
            d.node.name = it->second->name;
            d.node.states = it->second->states;
            auto children = below.find(child.path);
            d.node.childCount = children == below.end() ? 0 : static_cast<std::int32_t>(children->second.size());
            if (auto key = keyOf.find(child.path); key != keyOf.end()) readKeyBinding(burst, key->second, d);
            branch.facts.push_back(std::move(d));
        }
        if (known) tree.push_back(std::move(branch));
    }
    // A menu that the bridge says holds nothing is read as empty with the rest, not on its own.
    for (const auto& path : seen) {
        auto it = byPath.find(path);
        if (it != byPath.end() && it->second->childCount == 0 && !below.count(path) &&
            (it->second->role == atspiRole::kMenu || it->second->role == atspiRole::kPopupMenu))
            tree.push_back(Branch{ObjectRef{root.bus, path}, {}, {}});
    }
    return tree;
}

std::vector<AtspiBackend::Branch> DBusAtspiBackend::readLevels(const ObjectRef& root, std::size_t limit, int levels,
                                                               bool gtk, Deadline deadline) {
    // Breadth first, in one burst: what describe asks of each object, with its children instead
    // of its child count (the same number of requests), goes out as soon as its parent's
    // children are known, while the application still answers what was asked before; the
    // replies are taken in the order asked. The children of a parent are taken whole or not at
    // all, within the limit: the same objects and requests as level by level, whatever the
    // timing.
    struct Asking {
        ObjectRef object;
        std::size_t first = 0, end = 0;  // its requests in the burst
        std::size_t children = 0;
        Asked facts;
        std::size_t branch = 0, slot = 0;  // where its facts go
        int depth = -1;                    // of the object; the root's children are at 0
    };
    std::vector<Branch> tree;
    RequestBatch burst(bus_, deadline);
    std::vector<Asking> queue(1);
    queue[0].object = root;
    queue[0].children = burst.add(methodCall(root.bus, root.path, kAccessibleInterface, "GetChildren"), root.bus);
    queue[0].end = burst.size();
    std::unordered_set<std::string> seen{root.path};
    std::size_t taken = 0;
    const int depths = std::min(levels, kAllLevels);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const Asking asking = queue[at];
        burst.waitFor(asking.first, asking.end);
        std::vector<ObjectRef> below;
        bool read = burst.error(asking.children) == AXError::Success &&
                    readObjectRefs(burst.reply(asking.children), below);
        // What a Qt item holds is its menu, which the item names and gives its keys: the menu
        // is asked no key binding and no place.
        bool menusOfItem = false;
        if (at > 0) {
            Described d = factsOf(burst, asking.facts);
            // GTK's menus are asked no key binding when read on their own either.
            if (gtk && !atspiRole::isItem(d.node.role)) d.node.keyBinding.reset();
            if (burst.error(asking.children) != AXError::Success) fail(d.error, burst.error(asking.children));
            else if (!read) fail(d.error, AXError::Failure);
            d.node.childCount = static_cast<std::int32_t>(below.size());
            read = d.error == AXError::Success;
            menusOfItem = !gtk && atspiRole::isItem(d.node.role);
            tree[asking.branch].facts[asking.slot] = std::move(d);
        }
        if (!read || below.empty() || asking.depth + 1 >= depths) continue;
        bool whole = taken + below.size() <= limit;
        // Another application's child, or one met twice (a strange tree): read on its own.
        for (const auto& child : below) whole = whole && child.bus == root.bus && seen.insert(child.path).second;
        if (!whole) continue;
        taken += below.size();
        tree.push_back(Branch{asking.object, std::move(below), {}});
        Branch& branch = tree.back();
        branch.facts.resize(branch.children.size());
        for (std::size_t k = 0; k < branch.children.size(); ++k) {
            const ObjectRef& child = branch.children[k];
            Asking next;
            next.object = child;
            next.first = burst.size();
            next.children = burst.add(methodCall(child.bus, child.path, kAccessibleInterface, "GetChildren"), child.bus);
            next.facts = askFacts(burst, child, true, gtk, !menusOfItem, false);
            next.end = burst.size();
            next.branch = tree.size() - 1;
            next.slot = k;
            next.depth = asking.depth + 1;
            queue.push_back(std::move(next));
        }
    }
    return tree;
}

std::vector<DBusAtspiBackend::States> DBusAtspiBackend::states(const std::vector<ObjectRef>& objects) {
    std::vector<States> results(objects.size());
    RequestBatch batch(bus_, oneLimitFromNow());
    for (const auto& o : objects) batch.add(methodCall(o.bus, o.path, kAccessibleInterface, "GetState"), o.bus);
    batch.wait();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        results[i].error = batch.error(i);
        if (results[i].error == AXError::Success && !readStates(batch.reply(i), results[i].states))
            results[i].error = AXError::Failure;
    }
    return results;
}

AXError DBusAtspiBackend::extents(const ObjectRef& o, Rect& rect) {
    DBusMessage* m = methodCall(o.bus, o.path, kComponentInterface, "GetExtents");
    if (m) {
        dbus_uint32_t screen = 0;
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
    }
    RequestBatch batch(bus_, oneLimitFromNow());
    batch.add(m, o.bus);
    batch.wait();
    if (batch.error(0) != AXError::Success) return batch.error(0);
    return readExtents(batch.reply(0), rect) ? AXError::Success : AXError::Failure;
}

AXError DBusAtspiBackend::press(const ObjectRef& o) {
    const Deadline deadline = oneLimitFromNow();
    RequestBatch actions(bus_, deadline);
    actions.add(methodCall(o.bus, o.path, kActionInterface, "GetActions"), o.bus);
    actions.wait();
    if (actions.error(0) == AXError::AttributeUnsupported) return AXError::ActionUnsupported;
    if (actions.error(0) != AXError::Success) return actions.error(0);
    std::int32_t chosen = -1;
    if (!readPressAction(actions.reply(0), chosen)) return AXError::Failure;
    if (chosen < 0) return AXError::ActionUnsupported;
    RequestBatch doIt(bus_, deadline);
    doIt.add(withInt32(methodCall(o.bus, o.path, kActionInterface, "DoAction"), chosen), o.bus);
    doIt.wait();
    if (doIt.error(0) == AXError::AttributeUnsupported) return AXError::ActionUnsupported;
    if (doIt.error(0) != AXError::Success) return doIt.error(0);
    bool ok = false;
    readBool(doIt.reply(0), ok);
    return ok ? AXError::Success : AXError::Failure;
}

AXError DBusAtspiBackend::grabFocus(const ObjectRef& o) {
    RequestBatch batch(bus_, oneLimitFromNow());
    batch.add(methodCall(o.bus, o.path, kComponentInterface, "GrabFocus"), o.bus);
    batch.wait();
    if (batch.error(0) != AXError::Success) return batch.error(0);
    bool ok = false;
    readBool(batch.reply(0), ok);
    return ok ? AXError::Success : AXError::Failure;
}

std::optional<ObjectRef> DBusAtspiBackend::focusedBelow(const ObjectRef& root) {
    RequestBatch batch(bus_, oneLimitFromNow());
    batch.add(getMatches(root, MatchRule{{}, atspiState::bit(atspiState::kFocused)}, true, 1), root.bus);
    batch.wait();
    std::vector<ObjectRef> refs;
    if (batch.error(0) != AXError::Success || !readObjectRefs(batch.reply(0), refs) || refs.empty()) return std::nullopt;
    // Only the application's own objects: a reply naming another's is nonsense.
    if (refs[0].bus != root.bus) return std::nullopt;
    return refs[0];
}

AXError DBusAtspiBackend::applications(std::vector<ObjectRef>& roots) {
    auto r = children({ObjectRef{kRegistry, kApplicationRootPath}});
    roots = std::move(r[0].children);
    if (r[0].error == AXError::Success) {
        std::vector<std::string> registered;
        for (const auto& root : roots) registered.push_back(root.bus);
        // Applications that left: their connections close now, not some day.
        bus_.keepOnly(registered);
    }
    return r[0].error;
}

std::vector<long> DBusAtspiBackend::processIdentifiers(const std::vector<std::string>& buses) {
    std::vector<long> pids(buses.size(), 0);
    RequestBatch batch(bus_, oneLimitFromNow());
    for (const auto& bus : buses) {
        DBusMessage* m = nullptr;
        const char* name = bus.c_str();
        if (dbus_validate_bus_name(name, nullptr)) {
            m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                             "GetConnectionUnixProcessID");
            if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        }
        batch.add(m, DBUS_SERVICE_DBUS);
    }
    batch.wait();
    for (std::size_t i = 0; i < buses.size(); ++i) {
        std::uint32_t pid = 0;
        if (batch.error(i) == AXError::Success && readUint32(batch.reply(i), pid)) pids[i] = static_cast<long>(pid);
    }
    return pids;
}

bool DBusAtspiBackend::knownAlive(const std::string& bus) { return bus_.knownAlive(bus); }

bool DBusAtspiBackend::registryAnswers() {
    RequestBatch batch(bus_, oneLimitFromNow());
    batch.add(methodCall(kRegistry, kApplicationRootPath, kAccessibleInterface, "GetRole"), kRegistry);
    batch.wait();
    return batch.error(0) == AXError::Success;
}

bool DBusAtspiBackend::accessibilityEnabled() {
    if (const auto told = bus_.takeSwitchTold(oneLimitFromNow())) return *told;
    RequestBatch batch(bus_, oneLimitFromNow());
    batch.add(propertyGet("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled"), "org.a11y.Bus",
              RequestBatch::Via::SessionBus);
    batch.wait();
    bool on = false;
    return batch.error(0) == AXError::Success && readBoolProperty(batch.reply(0), on) && on;
}

bool DBusAtspiBackend::enableAccessibility() {
    DBusMessage* m = methodCall("org.a11y.Bus", "/org/a11y/bus", kPropertiesInterface, "Set");
    if (!m) return false;
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    dbus_bool_t on = TRUE;
    DBusMessageIter iter, variant;
    dbus_message_iter_init_append(m, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
    dbus_message_iter_close_container(&iter, &variant);
    RequestBatch batch(bus_, oneLimitFromNow());
    batch.add(m, "org.a11y.Bus", RequestBatch::Via::SessionBus);
    batch.wait();
    return batch.error(0) == AXError::Success;
}

}  // namespace tarnlow::lnx
