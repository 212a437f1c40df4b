#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/atspi/AtspiBackend.h"

namespace tarnlow::lnx::test {

inline constexpr std::uint64_t stateBit(int s) { return std::uint64_t{1} << s; }

// An in-memory accessibility bus: applications made of objects with facts and children.
class FakeAtspiBackend : public AtspiBackend {
public:
    static constexpr std::uint64_t bit(int s) { return stateBit(s); }
    static constexpr std::uint64_t kOn =
        stateBit(atspiState::kEnabled) | stateBit(atspiState::kSensitive) | stateBit(atspiState::kShowing);

    struct Object {
        NodeInfo node;
        std::vector<std::string> children;  // paths in the same application
        bool silent = false;  // its requests go unanswered, as from a part of a hung application
    };
    struct App {
        long pid = 0;
        std::map<std::string, Object> objects;  // by path; the root is kApplicationRootPath
        bool hung = false;
    };

    std::map<std::string, App> apps;  // by bus name
    std::uint64_t requests = 0;
    std::vector<ObjectRef> pressed;
    std::map<std::string, Rect> extentsOf;  // by path; else a small rectangle on screen

    // Adds an object below `parent` (a path) and returns its path.
    std::string add(const std::string& bus, const std::string& parent, std::uint32_t role, std::string name,
                    std::uint64_t states = kOn, std::optional<std::string> keyBinding = std::nullopt) {
        App& app = apps[bus];
        const std::string path = "/org/a11y/atspi/accessible/" + std::to_string(next_++);
        Object& o = app.objects[path];
        o.node.role = role;
        o.node.name = std::move(name);
        o.node.states = states;
        o.node.keyBinding = std::move(keyBinding);
        Object& p = app.objects[parent];
        p.children.push_back(path);
        p.node.childCount = static_cast<int>(p.children.size());
        return path;
    }


    NodeInfo& node(const std::string& bus, const std::string& path) { return apps[bus].objects[path].node; }

    bool connect() override { return true; }

    std::vector<Children> children(const std::vector<ObjectRef>& objects) override {
        std::lock_guard lock(mutex_);
        round();
        std::vector<Children> out(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ++requests;
            const Object* o = find(objects[i], out[i].error);
            if (!o) continue;
            out[i].error = AXError::Success;
            for (const auto& c : o->children) out[i].children.push_back({objects[i].bus, c});
        }
        return out;
    }

    std::vector<Described> describe(const std::vector<ObjectRef>& objects, bool keyBinding) override {
        std::lock_guard lock(mutex_);
        round();
        std::vector<Described> out(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            requests += keyBinding ? 4 : 3;
            const Object* o = find(objects[i], out[i].error);
            if (!o) continue;
            out[i].error = AXError::Success;
            out[i].node = o->node;
            if (!keyBinding) out[i].node.keyBinding.reset();
        }
        return out;
    }

    // Whether applications answer questions about their children at once (GTK's do).
    bool collection = true;
    // Whether their bridges keep a cache of their objects to give at once (GTK's do).
    bool cache = false;
    // Rounds to the application: each call is one.
    std::uint64_t rounds = 0;
    // A slow application: each round moves `clock` on by this long.
    std::chrono::steady_clock::time_point* clock = nullptr;
    std::chrono::milliseconds roundTime{0};
    void round() {
        ++rounds;
        if (clock) *clock += roundTime;
    }
    // Reads of a tree asked for, and how deep the last one was to go.
    std::uint64_t treeReads = 0;
    int treeLevels = 0;
    // What every application says its toolkit is.
    std::string toolkit;
    std::string toolkitName(const std::string& /*bus*/) override { return toolkit; }

    // As the bridge's cache gives it: one request for every object's facts, then one burst of
    // the order of every parent and the key binding of every item.
    std::vector<Branch> readTree(const ObjectRef& root, std::size_t limit, int levels) override {
        std::lock_guard lock(mutex_);
        ++treeReads;
        treeLevels = levels;
        if (!cache) return {};
        round();
        ++requests;
        ++cacheReads;
        AXError e;
        if (!find(root, e)) return {};
        return treeBelow(root, limit, levels);
    }

    // Reads of the bridge's account of every object, and the objects it leaves out (by path).
    std::uint64_t cacheReads = 0;
    std::set<std::string> notCached;
    // With `cache`: every object and the application's children, two requests in one round.
    ObjectCache cachedObjects(const ObjectRef& application) override {
        std::lock_guard lock(mutex_);
        ObjectCache out;
        // Only GTK's bridge keeps one (a Qt shape with `cache` is read by levels).
        if (!cache || toolkit == "Qt") return out;
        round();
        requests += 2;
        ++cacheReads;
        const Object* root = find(application, out.error);
        if (!root) return out;
        out.error = AXError::Success;
        for (const auto& [path, o] : apps[application.bus].objects)
            for (const auto& c : o.children) {
                if (notCached.count(c)) continue;
                const NodeInfo& n = apps[application.bus].objects[c].node;
                out.objects.push_back({{application.bus, c}, {application.bus, path}, n.name, n.role, n.states});
            }
        for (const auto& c : root->children) out.windows.push_back({application.bus, c});
        return out;
    }

    std::vector<Branch> readTree(const ObjectRef& root, std::size_t limit, const ObjectCache& known) override {
        std::lock_guard lock(mutex_);
        ++treeReads;
        treeLevels = kAllLevels;
        AXError e;
        if (known.error != AXError::Success || !find(root, e)) return {};
        return treeBelow(root, limit, kAllLevels);
    }

    MatchedChildren childrenMatching(const ObjectRef& parent, const std::vector<MatchRule>& rules) override {
        MatchedChildren out = matchChildren(parent, rules);
        std::lock_guard lock(mutex_);
        if (!collection) round();  // else counted with the questions: one burst
        ++requests;
        const Object* o = find(parent, out.error);
        if (!o) return out;
        out.error = AXError::Success;
        for (const auto& c : o->children) out.children.push_back({parent.bus, c});
        return out;
    }

    MatchedChildren matchChildren(const ObjectRef& parent, const std::vector<MatchRule>& rules) override {
        std::lock_guard lock(mutex_);
        MatchedChildren out;
        out.error = AXError::Success;
        if (!collection) return out;
        round();
        requests += rules.size();
        const Object* o = find(parent, out.matchError);
        if (!o) return out;
        out.matchError = AXError::Success;
        for (const auto& rule : rules) {
            auto& matched = out.matches.emplace_back();
            for (const auto& c : o->children) {
                const NodeInfo& n = apps[parent.bus].objects[c].node;
                const bool role = rule.roles.empty() ||
                                  std::find(rule.roles.begin(), rule.roles.end(), n.role) != rule.roles.end();
                if (role && (n.states & rule.states) == rule.states) matched.push_back({parent.bus, c});
            }
        }
        return out;
    }

    // Each rule over the subtree below `root`, in pre-order: one request a rule, one round.
    MatchedChildren matchDescendants(const ObjectRef& root, const std::vector<MatchRule>& rules,
                                     std::size_t limit) override {
        std::lock_guard lock(mutex_);
        MatchedChildren out;
        if (!collection) return out;
        round();
        requests += rules.size();
        if (!find(root, out.matchError)) return out;
        const auto& top = apps[root.bus].objects[root.path].children;
        std::vector<std::string> below, stack(top.rbegin(), top.rend());
        while (!stack.empty() && below.size() < limit) {
            below.push_back(stack.back());
            stack.pop_back();
            const auto& children = apps[root.bus].objects[below.back()].children;
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        out.matchError = AXError::Success;
        for (const auto& rule : rules) {
            auto& matched = out.matches.emplace_back();
            for (const auto& path : below) {
                const NodeInfo& n = apps[root.bus].objects[path].node;
                const bool role = rule.roles.empty() ||
                                  std::find(rule.roles.begin(), rule.roles.end(), n.role) != rule.roles.end();
                if (role && (n.states & rule.states) == rule.states) matched.push_back({root.bus, path});
            }
        }
        return out;
    }

    std::vector<Described> namesOf(const std::vector<ObjectRef>& objects, const std::vector<bool>& keyBinding) override {
        std::lock_guard lock(mutex_);
        round();
        std::vector<Described> out(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            requests += keyBinding[i] ? 2 : 1;
            const Object* o = find(objects[i], out[i].error);
            if (!o) continue;
            out[i].error = AXError::Success;
            out[i].node.name = o->node.name;
            out[i].node.childCount = o->node.childCount;
            if (keyBinding[i]) out[i].node.keyBinding = o->node.keyBinding;
        }
        return out;
    }

    std::vector<States> states(const std::vector<ObjectRef>& objects) override {
        std::lock_guard lock(mutex_);
        round();
        std::vector<States> out(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ++requests;
            const Object* o = find(objects[i], out[i].error);
            if (!o) continue;
            out[i].error = AXError::Success;
            out[i].states = o->node.states;
        }
        return out;
    }

    AXError extents(const ObjectRef& object, Rect& rect) override {
        std::lock_guard lock(mutex_);
        ++requests;
        AXError e;
        if (!find(object, e)) return e;
        auto placed = extentsOf.find(object.path);
        rect = placed == extentsOf.end() ? Rect{1, 2, 30, 40} : placed->second;
        return AXError::Success;
    }

    AXError press(const ObjectRef& object) override {
        std::lock_guard lock(mutex_);
        requests += 2;
        AXError e;
        if (!find(object, e)) return e;
        pressed.push_back(object);
        return AXError::Success;
    }

    std::vector<ObjectRef> focused;
    // The object that has the keyboard, where the application tells it.
    std::optional<ObjectRef> keyboardFocus;
    AXError grabFocus(const ObjectRef& object) override {
        std::lock_guard lock(mutex_);
        ++requests;
        AXError e;
        if (!find(object, e)) return e;
        focused.push_back(object);
        if (keyboardFocus) keyboardFocus = object;
        return AXError::Success;
    }
    std::optional<ObjectRef> focusedBelow(const ObjectRef& root) override {
        std::lock_guard lock(mutex_);
        ++requests;
        if (!keyboardFocus || keyboardFocus->bus != root.bus) return std::nullopt;
        return keyboardFocus;
    }

    // Listings of the registry's applications.
    std::uint64_t listings = 0;
    AXError applications(std::vector<ObjectRef>& roots) override {
        std::lock_guard lock(mutex_);
        ++requests;
        ++listings;
        for (const auto& [bus, app] : apps) roots.push_back({bus, kApplicationRootPath});
        return AXError::Success;
    }

    std::vector<long> processIdentifiers(const std::vector<std::string>& buses) override {
        std::lock_guard lock(mutex_);
        std::vector<long> pids;
        for (const auto& b : buses) {
            ++requests;
            auto it = apps.find(b);
            pids.push_back(it == apps.end() ? 0 : it->second.pid);
        }
        return pids;
    }

    // As over a direct connection: open while the application is there, hung or not.
    bool knownAlive(const std::string& bus) override {
        std::lock_guard lock(mutex_);
        return apps.count(bus) > 0;
    }
    bool registryAnswers() override { return true; }
    bool accessibilityEnabled() override { return true; }
    bool enableAccessibility() override { return true; }
    std::uint64_t requestCount() const override { return requests; }

private:
    // The burst of a tree read: the order of every parent and the key binding of every item.
    std::vector<Branch> treeBelow(const ObjectRef& root, std::size_t limit, int levels) {
        AXError e;
        round();
        std::vector<Branch> tree;
        std::vector<std::string> parents{root.path};
        std::vector<int> depths{0};
        std::size_t taken = 0;
        for (std::size_t i = 0; i < parents.size(); ++i) {
            if (depths[i] >= levels) continue;
            const Object* o = find({root.bus, parents[i]}, e);
            if (!o || o->children.empty() || taken + o->children.size() > limit) continue;
            ++requests;
            Branch& b = tree.emplace_back();
            b.parent = {root.bus, parents[i]};
            for (const auto& c : o->children) {
                const Object& child = apps[root.bus].objects[c];
                b.children.push_back({root.bus, c});
                Described& d = b.facts.emplace_back();
                d.error = AXError::Success;
                d.node = child.node;
                const std::uint32_t r = child.node.role;
                if (r == atspiRole::kMenuItem || r == atspiRole::kCheckMenuItem || r == atspiRole::kRadioMenuItem)
                    ++requests;  // its key binding
                else
                    d.node.keyBinding.reset();
                if (!child.children.empty()) {
                    parents.push_back(c);
                    depths.push_back(depths[i] + 1);
                }
            }
            taken += o->children.size();
        }
        return tree;
    }

    const Object* find(const ObjectRef& ref, AXError& error) {
        auto app = apps.find(ref.bus);
        if (app == apps.end()) {
            error = AXError::InvalidElement;
            return nullptr;
        }
        if (app->second.hung) {
            error = AXError::CannotComplete;
            return nullptr;
        }
        auto o = app->second.objects.find(ref.path);
        if (o == app->second.objects.end()) {
            error = AXError::InvalidElement;
            return nullptr;
        }
        if (o->second.silent) {
            error = AXError::CannotComplete;
            return nullptr;
        }
        return &o->second;
    }

    std::mutex mutex_;
    int next_ = 1;
};

}  // namespace tarnlow::lnx::test
