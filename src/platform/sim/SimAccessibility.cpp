/*
 * Simulates an accessibility service in memory: applications are trees of nodes parsed from
 * fixtures, and clients query them through element references that hold a node. Attribute and
 * action requests first pass through enter, which counts them, runs the hook and waits out the
 * application's delay without the lock; then they take mutex_ again, are checked and are answered
 * from the tree. Changes to a tree go through modify or addWindow, which set parents, owners and
 * links again afterwards. Applications that quit stay in the list, marked as not running, so that
 * elements still held by clients get an error as their answer.
 */
#include "platform/sim/SimAccessibility.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tarnlow::sim {

namespace {

const char* const kItemAttributes[] = {ax::kMenuItemMarkChar, ax::kMenuItemCmdChar,
                                       ax::kMenuItemCmdModifiers, ax::kMenuItemCmdGlyph,
                                       ax::kMenuItemPrimaryUIElement};

ElementRef refTo(const std::shared_ptr<SimNode>& node) {
    return ElementRef(std::make_shared<SimElement>(node));
}

// A short delay is spun so that it lasts what it says; sleeping would add the scheduler's
// wake-up time to every request.
void waitFor(std::chrono::microseconds d) {
    if (d.count() <= 0) return;
    // 200 microseconds are spun, while 500 and more are slept.
    if (d < std::chrono::microseconds(500)) {
        auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(d);
    }
}

// An empty path gives no parts and so means the starting node itself. "File/Open" gives File and
// Open; "File/" gives File and an empty part.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Direct children win over deeper ones. Only children with neither a title nor a refId are
// searched further, so a path names the titled nodes and skips the untitled containers between
// them, depth first.
std::shared_ptr<SimNode> childTitled(const SimNode& node, const std::string& title) {
    for (const auto& c : node.children)
        if (c->title && *c->title == title) return c;
    for (const auto& c : node.children)
        if (!c->title && c->refId.empty())
            if (auto found = childTitled(*c, title)) return found;
    return nullptr;
}

template <class F>
void forEachNode(SimNode& root, F&& f) {
    // An explicit stack replaces recursion. Since f runs before the node's children are pushed, a
    // change it makes to the child list is followed. Links to other nodes are not followed, so a
    // link to an ancestor cannot cause a loop.
    std::vector<SimNode*> pending{&root};
    while (!pending.empty()) {
        SimNode* n = pending.back();
        pending.pop_back();
        f(*n);
        for (auto& c : n->children) pending.push_back(c.get());
    }
}

// Searches the whole tree from the root, the root included, and returns the shared owner, which
// callers need to make a reference.
std::shared_ptr<SimNode> findId(const std::shared_ptr<SimNode>& root, const std::string& id) {
    if (!root) return nullptr;
    std::vector<std::shared_ptr<SimNode>> pending{root};
    while (!pending.empty()) {
        auto n = pending.back();
        pending.pop_back();
        if (n->id == id) return n;
        for (auto& c : n->children) pending.push_back(c);
    }
    return nullptr;
}

}  // namespace

// --- SimElement -------------------------------------------------------------------------------

bool SimElement::isSameElement(const AccessibilityElement& other) const {
    auto* o = dynamic_cast<const SimElement*>(&other);
    return o && o->node_ == node_;
}

// Hashes the node's address, the same identity that isSameElement compares, so that separately
// created references to one node are equal and hash equally.
std::size_t SimElement::hashValue() const { return std::hash<const void*>()(node_.get()); }

std::string SimElement::genericDescription() const {
    return "<sim element " + std::to_string(node_->serial) + ">";
}

// --- RequestCounts ----------------------------------------------------------------------------

long RequestCounts::value(const std::string& attribute) const {
    // Looked up with find because the method is const; an attribute not requested so far counts as
    // 0.
    auto it = values.find(attribute);
    return it == values.end() ? 0 : it->second;
}

long RequestCounts::action(const std::string& name) const {
    auto it = actions.find(name);
    return it == actions.end() ? 0 : it->second;
}

long RequestCounts::totalValues() const {
    long n = 0;
    for (auto& [k, v] : values) n += v;
    return n;
}

long RequestCounts::total() const {
    long n = totalValues() + names;
    for (auto& [k, v] : actions) n += v;
    return n;
}

RequestCounts& RequestCounts::operator+=(const RequestCounts& other) {
    for (auto& [k, v] : other.values) values[k] += v;
    for (auto& [k, v] : other.actions) actions[k] += v;
    names += other.names;
    return *this;
}

// Gives the requests made between two snapshots: 5 now minus 3 before is 2. A key found only in
// other becomes negative, and a key that cancels out stays with the value 0.
RequestCounts RequestCounts::operator-(const RequestCounts& other) const {
    RequestCounts r = *this;
    for (auto& [k, v] : other.values) r.values[k] -= v;
    for (auto& [k, v] : other.actions) r.actions[k] -= v;
    r.names -= other.names;
    return r;
}

// --- SimAccessibility -------------------------------------------------------------------------

SimAccessibility::SimAccessibility() {
    systemWide_ = std::make_shared<SimNode>();
    systemWide_->role = "AXSystemWide";
    systemWide_->size.reset();
    // Numbered here because adopt, which numbers the nodes of applications, does not reach this
    // one.
    systemWide_->serial = nextSerial_++;
}

SimAccessibility::~SimAccessibility() = default;

ElementRef SimAccessibility::createSystemWide() { return refTo(systemWide_); }

// Copies what it needs from the node under the lock, then runs the hook and waits after releasing
// it, so that other threads go on during a delay and the hook can call methods that lock mutex_.
// The tree may change in the meantime, which is why each caller locks and checks the element again
// afterwards.
SimAccessibility::Gate SimAccessibility::enter(const ElementRef& element, RequestKind kind,
                                               const std::string& name) {
    Gate gate;
    SimRequest request{kind, name, 0, {}};
    std::shared_ptr<std::function<void(const SimRequest&)>> hook;
    {
        std::lock_guard lock(mutex_);
        // Counting comes before the checks, so refused and failing requests are included.
        RequestCounts& c = counts_[std::this_thread::get_id()];
        switch (kind) {
            case RequestKind::AttributeValue: ++c.values[name]; break;
            case RequestKind::AttributeNames: ++c.names; break;
            case RequestKind::Action: ++c.actions[name]; break;
        }
        if (auto* e = element.as<SimElement>()) {
            const SimNode& n = *e->node();
            gate.app = n.app;
            gate.label = n.label();
            if (n.app) {
                gate.delay = n.app->delay;
                gate.hung = n.app->hung;
                request.pid = n.app->pid;
            }
        }
        request.element = gate.label;
        // The copied pointer keeps the function alive if setRequestHook replaces it while it runs.
        hook = hook_;
    }
    if (hook && *hook) (*hook)(request);
    waitFor(gate.delay);
    // The gate holds the state at entry, so a request that met a hung application fails even if
    // setHung(false) comes during the wait. It costs the delay plus the limit: 100 and 1000
    // microseconds make about 1100. The limit is read only now, so a change made by the hook
    // already applies.
    if (gate.hung) {
        std::chrono::microseconds limit;
        {
            std::lock_guard lock(mutex_);
            limit = hangLimit_;
        }
        waitFor(limit);
    }
    return gate;
}

// Null for an element that is not a SimElement; check turns that into IllegalArgument. The plain
// pointer stays usable because the caller's element holds the node. Needs mutex_ before the node
// is read.
const SimNode* SimAccessibility::resolve(const ElementRef& element) const {
    auto* e = element.as<SimElement>();
    if (!e) return nullptr;
    return e->node().get();
}

AXError SimAccessibility::check(const SimNode* node) const {
    // Either flag alone grants access; only with both off is a request refused. This comes before
    // the look at the node, so even a null node answers APIDisabled then.
    if (!apiEnabled_ && !trusted_) return AXError::APIDisabled;
    if (!node) return AXError::IllegalArgument;
    if (node->invalid) return AXError::InvalidElement;
    // The nodes of an ended application are not marked one by one; this test makes them all
    // invalid at once.
    if (node->app && !node->app->running) return AXError::InvalidElement;
    return AXError::Success;
}

std::vector<std::string> SimAccessibility::namesOf(const SimNode& node) const {
    std::vector<std::string> names;
    // The system-wide and application nodes have fixed lists, which the missing set below does not
    // shorten.
    if (&node == systemWide_.get()) return {ax::kRole, ax::kFocusedApplication};
    if (node.role == "AXApplication") return {ax::kRole, ax::kTitle, ax::kChildren, ax::kMenuBar};
    names.push_back(ax::kRole);
    if (node.title) names.push_back(ax::kTitle);
    names.push_back(ax::kChildren);
    names.push_back("AXParent");
    names.push_back(ax::kEnabled);
    names.push_back(ax::kSize);
    // Menu items list their item attributes even without a value. Reading the mark of an unmarked
    // AXMenuItem therefore gives NoValue, while the same read on a node with another role and no
    // mark gives AttributeUnsupported.
    bool item = node.role == "AXMenuItem" || node.role == "AXMenuBarItem";
    if (item || node.markChar) names.push_back(ax::kMenuItemMarkChar);
    if (item || node.cmdChar) names.push_back(ax::kMenuItemCmdChar);
    if (item || node.cmdModifiers) names.push_back(ax::kMenuItemCmdModifiers);
    if (item || node.cmdGlyph) names.push_back(ax::kMenuItemCmdGlyph);
    if (item || node.primaryTitle) names.push_back(ax::kMenuItemPrimaryUIElement);
    if (node.accessKey) names.push_back(ax::kMenuItemAccessKey);
    // Removing a name here also makes valueOf answer AttributeUnsupported for it, even if the node
    // has a value.
    std::erase_if(names, [&](const std::string& n) { return node.missing.count(n) > 0; });
    return names;
}

AXResult SimAccessibility::valueOf(const SimNode& node, const std::string& attribute) const {
    // An injected error comes first and so wins even for an attribute the node does not list.
    if (auto f = node.failing.find(attribute); f != node.failing.end()) return {f->second, {}};
    auto names = namesOf(node);
    if (std::find(names.begin(), names.end(), attribute) == names.end())
        return {AXError::AttributeUnsupported, {}};
    auto ok = [](AXValue v) { return AXResult{AXError::Success, std::move(v)}; };
    auto none = AXResult{AXError::NoValue, {}};
    if (attribute == ax::kRole) return ok(node.role);
    if (attribute == ax::kTitle) return node.title ? ok(*node.title) : none;
    if (attribute == ax::kFocusedApplication)
        return frontmost_ ? ok(refTo(frontmost_->appNode)) : none;
    if (attribute == ax::kMenuBar) return node.app && node.app->menuBar ? ok(refTo(node.app->menuBar)) : none;
    if (attribute == ax::kChildren) {
        AXList list;
        for (const auto& c : node.children) {
            // A child with a refId is only a link: the list shows its target in its place, so one
            // node can appear under several parents. A link whose target was not found, or no
            // longer exists, is left out.
            if (!c->refId.empty()) {
                if (auto target = c->refTarget.lock()) list.emplace_back(refTo(target));
            } else {
                list.emplace_back(refTo(c));
            }
        }
        return ok(std::move(list));
    }
    if (attribute == "AXParent") {
        if (!node.parent || !node.app) return none;
        // Nodes hold their parent as a plain pointer, while a reference needs the shared owner.
        // The application node is in nobody's child list, so its owner is taken from the
        // application.
        if (node.parent == node.app->appNode.get()) return ok(refTo(node.app->appNode));
        // The parent's shared owner is its own parent's child list.
        const SimNode* grand = node.parent->parent;
        if (grand)
            for (const auto& c : grand->children)
                if (c.get() == node.parent) return ok(refTo(c));
        return none;
    }
    if (attribute == ax::kEnabled)
        return node.enabled ? ok(*node.enabled ? AXBoolean::True : AXBoolean::False) : none;
    if (attribute == ax::kMenuItemMarkChar) return node.markChar ? ok(*node.markChar) : none;
    if (attribute == ax::kMenuItemCmdChar) return node.cmdChar ? ok(*node.cmdChar) : none;
    if (attribute == ax::kMenuItemAccessKey) return node.accessKey ? ok(*node.accessKey) : none;
    if (attribute == ax::kMenuItemCmdModifiers) return node.cmdModifiers ? ok(*node.cmdModifiers) : none;
    if (attribute == ax::kMenuItemCmdGlyph) return node.cmdGlyph ? ok(*node.cmdGlyph) : none;
    if (attribute == ax::kMenuItemPrimaryUIElement) {
        // A weak link kept up to date by resolveLinks; an expired one reads as NoValue.
        auto p = node.primary.lock();
        return p ? ok(refTo(p)) : none;
    }
    if (attribute == ax::kSize) return node.size ? ok(*node.size) : none;
    return none;
}

AXResult SimAccessibility::copyAttributeValue(const ElementRef& element, const std::string& attribute) {
    Gate gate = enter(element, RequestKind::AttributeValue, attribute);
    std::lock_guard lock(mutex_);
    const SimNode* node = resolve(element);
    // Checked before the hang, so an element that became invalid during the wait reports that
    // rather than CannotComplete.
    if (AXError e = check(node); e != AXError::Success) return {e, {}};
    if (gate.hung) return {AXError::CannotComplete, {}};
    return valueOf(*node, attribute);
}

AXError SimAccessibility::copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) {
    Gate gate = enter(element, RequestKind::AttributeNames, {});
    std::lock_guard lock(mutex_);
    // Cleared before the checks, so that a failed call leaves an empty list and not the caller's
    // old names.
    names.clear();
    const SimNode* node = resolve(element);
    if (AXError e = check(node); e != AXError::Success) return e;
    if (gate.hung) return AXError::CannotComplete;
    names = namesOf(*node);
    return AXError::Success;
}

AXError SimAccessibility::performAction(const ElementRef& element, const std::string& action) {
    Gate gate = enter(element, RequestKind::Action, action);
    std::lock_guard lock(mutex_);
    const SimNode* node = resolve(element);
    if (AXError e = check(node); e != AXError::Success) return e;
    if (gate.hung) return AXError::CannotComplete;
    if (action != ax::kPressAction) return AXError::ActionUnsupported;
    // A press changes nothing in the tree; it is only recorded for presses(). An untitled node is
    // recorded under its role, and a node without an application under pid 0.
    presses_.push_back({node->app ? node->app->pid : 0, node->title.value_or(node->role), action,
                        windowHolding(*node)});
    return AXError::Success;
}

bool SimAccessibility::apiEnabled() {
    std::lock_guard lock(mutex_);
    return apiEnabled_;
}

bool SimAccessibility::isProcessTrusted() {
    std::lock_guard lock(mutex_);
    return trusted_;
}

// --- applications -----------------------------------------------------------------------------

void SimAccessibility::adopt(SimApp& app, SimNode& root, SimNode* parent) {
    // Nodes enter child lists without an owner or a correct parent; this walk fills in both for
    // the whole subtree. Needs mutex_.
    root.parent = parent;
    std::vector<SimNode*> pending{&root};
    while (!pending.empty()) {
        SimNode* n = pending.back();
        pending.pop_back();
        n->app = &app;
        // Only new nodes get a number. The others keep theirs when a tree is adopted again, so
        // their genericDescription stays the same.
        if (n->serial == 0) n->serial = nextSerial_++;
        for (auto& c : n->children) {
            c->parent = n;
            pending.push_back(c.get());
        }
    }
}

// Links are kept as text (refId and primaryTitle) and looked up anew after each change, since a
// change can add, remove or retitle their targets. Ids are searched across all windows of the
// application, primary titles only among siblings. The parents must be set already, so adopt runs
// first.
void SimAccessibility::resolveLinks(SimApp& app) {
    std::map<std::string, std::shared_ptr<SimNode>> ids;
    {
        std::vector<std::shared_ptr<SimNode>> pending{app.appNode};
        while (!pending.empty()) {
            auto n = pending.back();
            pending.pop_back();
            // With duplicate ids the first one visited wins. The walk has the same order as
            // findId, so a link and a "#id" path reach the same node.
            if (!n->id.empty() && !ids.count(n->id)) ids[n->id] = n;
            for (auto& c : n->children) pending.push_back(c);
        }
    }
    forEachNode(*app.appNode, [&](SimNode& n) {
        if (!n.refId.empty()) {
            auto it = ids.find(n.refId);
            // An unknown id clears the target, so that no link from an earlier state remains.
            n.refTarget = it == ids.end() ? std::weak_ptr<SimNode>() : it->second;
        }
        n.primary.reset();
        if (n.primaryTitle && n.parent) {
            for (auto& sibling : n.parent->children) {
                // kSelfPrimary points an item at itself. Otherwise the first sibling with the
                // title is taken: with primaryTitle "Save", the first child of the same parent
                // titled Save.
                bool self = *n.primaryTitle == kSelfPrimary && sibling.get() == &n;
                bool titled = sibling->title && *sibling->title == *n.primaryTitle;
                if (self || titled) {
                    n.primary = sibling;
                    break;
                }
            }
        }
    });
}

long SimAccessibility::launch(const std::string& name, const std::string& fixture, bool activate) {
    auto bar = SimAppFixture::parse(fixture);  // may throw: parse before taking the lock
    std::lock_guard lock(mutex_);
    auto app = std::make_unique<SimApp>();
    app->name = name;
    // Each launch takes a new pid, so an old pid keeps meaning the ended application after a
    // relaunch.
    app->pid = nextPid_++;
    app->appNode = std::make_shared<SimNode>();
    app->appNode->role = "AXApplication";
    app->appNode->title = name;
    app->appNode->size.reset();
    app->menuBar = bar;
    // Needs appNode, under which it hangs the bar. The same bar is also the application's menuBar,
    // the one of its active window.
    addWindow(*app, bar);
    long pid = app->pid;
    // The plain pointer stays valid when the unique_ptr moves into the list, because the SimApp
    // itself does not move.
    if (activate) frontmost_ = app.get();
    apps_.push_back(std::move(app));
    return pid;
}

long SimAccessibility::relaunch(const std::string& name, const std::string& fixture, bool activate) {
    {
        // Ends every running application of that name. The block releases the lock before launch,
        // which takes mutex_ itself.
        std::lock_guard lock(mutex_);
        for (auto& app : apps_)
            if (app->name == name && app->running) {
                app->running = false;
                if (frontmost_ == app.get()) frontmost_ = nullptr;
            }
    }
    return launch(name, fixture, activate);
}

void SimAccessibility::quit(long pid) {
    std::lock_guard lock(mutex_);
    if (SimApp* app = appOf(pid)) {
        // The application and its nodes are kept; from now on check answers InvalidElement for
        // them.
        app->running = false;
        if (frontmost_ == app) frontmost_ = nullptr;
    }
}

void SimAccessibility::activate(long pid) {
    std::lock_guard lock(mutex_);
    SimApp* app = appOf(pid);
    // An unknown or ended pid leaves no application in front, rather than the previous one.
    frontmost_ = app && app->running ? app : nullptr;
}

void SimAccessibility::deactivateAll() {
    std::lock_guard lock(mutex_);
    frontmost_ = nullptr;
}

std::optional<std::pair<std::string, long>> SimAccessibility::frontmost() const {
    std::lock_guard lock(mutex_);
    if (!frontmost_) return std::nullopt;
    return std::make_pair(frontmost_->name, frontmost_->pid);
}

std::optional<ActiveApplication> SimAccessibility::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    if (!frontmost_) return std::nullopt;
    // The index relies on launch giving every application a first window and on windows only being
    // added.
    return ActiveApplication{frontmost_->name, frontmost_->pid, frontmost_->windows[frontmost_->activeWindow].id};
}

long SimAccessibility::pidOf(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Newest first: of several running applications with one name, the last launched is found.
    for (auto it = apps_.rbegin(); it != apps_.rend(); ++it)
        if ((*it)->name == name && (*it)->running) return (*it)->pid;
    return 0;
}

// Needs mutex_. Window ids come from one counter for all applications, so activateWindow can find
// the application from the id alone. A window without a menu bar is allowed and adds no node. The
// whole application is adopted again, with its node as the root.
std::uint64_t SimAccessibility::addWindow(SimApp& app, std::shared_ptr<SimNode> bar) {
    const std::uint64_t id = nextWindow_++;
    app.windows.push_back({id, bar});
    if (bar) app.appNode->children.push_back(bar);
    adopt(app, *app.appNode, nullptr);
    resolveLinks(app);
    return id;
}

std::uint64_t SimAccessibility::openWindow(long pid, const std::string& fixture, bool activate) {
    auto bar = SimAppFixture::parse(fixture);  // may throw: parse before taking the lock
    std::lock_guard lock(mutex_);
    SimApp* app = appOf(pid);
    if (!app || !app->running) return 0;
    const std::uint64_t id = addWindow(*app, bar);
    // The new window is the last in the list, hence size() - 1. Without activation its bar is in
    // the tree, where "#id" finds it, but paths by title still start at the active window's bar.
    if (activate) {
        app->activeWindow = app->windows.size() - 1;
        app->menuBar = bar;
        frontmost_ = app;
    }
    return id;
}

void SimAccessibility::activateWindow(std::uint64_t window) {
    std::lock_guard lock(mutex_);
    for (auto& app : apps_)
        for (std::size_t i = 0; i < app->windows.size(); ++i)
            if (app->windows[i].id == window && app->running) {
                // The active index and menuBar change together, since paths and the menu bar
                // attribute use only menuBar. An unknown window or one of an ended application
                // changes nothing.
                app->activeWindow = i;
                app->menuBar = app->windows[i].menuBar;
                frontmost_ = app.get();
                return;
            }
}

std::uint64_t SimAccessibility::activeWindow(long pid) const {
    std::lock_guard lock(mutex_);
    SimApp* app = appOf(pid);
    return app && app->running ? app->windows[app->activeWindow].id : 0;
}

std::vector<std::uint64_t> SimAccessibility::windows(long pid) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    // Unlike activeWindow, this also answers for an ended application.
    if (SimApp* app = appOf(pid))
        for (const auto& w : app->windows) ids.push_back(w.id);
    return ids;
}

std::uint64_t SimAccessibility::windowHolding(const SimNode& node) const {
    if (!node.app) return 0;
    // Climbs to the ancestor directly below the application node, which for a menu item is its
    // window's bar, and then looks for the window with that bar. The application node itself
    // matches none and gives 0.
    const SimNode* n = &node;
    while (n->parent && n->parent != node.app->appNode.get()) n = n->parent;
    for (const auto& w : node.app->windows)
        if (w.menuBar.get() == n) return w.id;
    return 0;
}

// Also finds ended applications; callers that need a live one test running themselves. Needs
// mutex_.
SimApp* SimAccessibility::appOf(long pid) const {
    for (auto& app : apps_)
        if (app->pid == pid) return app.get();
    return nullptr;
}

// Sets both flags because check refuses requests only when both are off.
void SimAccessibility::setAccessEnabled(bool on) {
    std::lock_guard lock(mutex_);
    apiEnabled_ = on;
    trusted_ = on;
}

void SimAccessibility::setApiEnabled(bool on) {
    std::lock_guard lock(mutex_);
    apiEnabled_ = on;
}

void SimAccessibility::setProcessTrusted(bool on) {
    std::lock_guard lock(mutex_);
    trusted_ = on;
}

void SimAccessibility::setDelay(long pid, std::chrono::microseconds delay) {
    std::lock_guard lock(mutex_);
    // Requests already past the first lock in enter keep the old delay.
    if (SimApp* app = appOf(pid)) app->delay = delay;
}

void SimAccessibility::setHung(long pid, bool hung) {
    std::lock_guard lock(mutex_);
    if (SimApp* app = appOf(pid)) app->hung = hung;
}

void SimAccessibility::setHangTimeLimit(std::chrono::microseconds limit) {
    std::lock_guard lock(mutex_);
    hangLimit_ = limit;
}

// --- changes ----------------------------------------------------------------------------------

SimNode* SimAccessibility::find(long pid, const std::string& path) const {
    SimApp* app = appOf(pid);
    if (!app) return nullptr;
    // Paths start at the active window's bar, and an empty path is that bar.
    std::shared_ptr<SimNode> node = app->menuBar;
    for (const auto& part : splitPath(path)) {
        if (!node) return nullptr;
        // A "#id" part searches the whole application, other windows included, wherever it stands.
        // In "File/#open" File must still exist, although the search for open starts again at the
        // root.
        if (!part.empty() && part[0] == '#') node = findId(app->appNode, part.substr(1));
        else node = childTitled(*node, part);
    }
    // The caller must hold mutex_ for as long as it uses the plain pointer.
    return node.get();
}

// The common way to change a node. The change runs under mutex_, so it must not call a method that
// locks it. False means that the path found nothing and no change was made.
bool SimAccessibility::modify(long pid, const std::string& path, const std::function<void(SimNode&)>& change) {
    std::lock_guard lock(mutex_);
    SimNode* node = find(pid, path);
    if (!node) return false;
    change(*node);
    // Adopting first gives new nodes the parent that resolveLinks needs to search their siblings.
    // Links are resolved for the whole application, as nodes elsewhere may point into the changed
    // part.
    adopt(*node->app, *node, node->parent);
    resolveLinks(*node->app);
    return true;
}

bool SimAccessibility::addChildren(long pid, const std::string& path, const std::string& fixture) {
    // Parsed before modify takes the lock, so that an exception leaves the tree as it was.
    auto forest = SimAppFixture::parseForest(fixture);
    return modify(pid, path, [&](SimNode& n) {
        for (auto& c : forest) n.children.push_back(c);
    });
}

void SimAccessibility::invalidateTree(SimNode& root) {
    forEachNode(root, [](SimNode& n) { n.invalid = true; });
}

bool SimAccessibility::replaceChildren(long pid, const std::string& path, const std::string& fixture) {
    auto forest = SimAppFixture::parseForest(fixture);
    return modify(pid, path, [&](SimNode& n) {
        // Clients may still hold elements of the old children. Marked before they are dropped,
        // these answer InvalidElement instead of passing for live ones.
        for (auto& c : n.children) invalidateTree(*c);
        n.children = forest;
    });
}

// Without a value the title is removed: the node no longer lists the attribute, and path searches
// look through it to its children. After a change the old path no longer finds the node.
bool SimAccessibility::setTitle(long pid, const std::string& path, std::optional<std::string> title) {
    return modify(pid, path, [&](SimNode& n) { n.title = title; });
}

bool SimAccessibility::setEnabled(long pid, const std::string& path, std::optional<bool> enabled) {
    return modify(pid, path, [&](SimNode& n) { n.enabled = enabled; });
}

bool SimAccessibility::setMark(long pid, const std::string& path, std::optional<std::string> mark) {
    // Without a value, a menu item still lists the mark but reads as NoValue.
    return modify(pid, path, [&](SimNode& n) { n.markChar = mark; });
}

bool SimAccessibility::invalidate(long pid, const std::string& path) {
    // Marks this node alone; its descendants stay valid, unlike with invalidateTree.
    return modify(pid, path, [](SimNode& n) { n.invalid = true; });
}

bool SimAccessibility::failAttribute(long pid, const std::string& path, const std::string& attribute,
                                     AXError error) {
    // Applies to each later read of the attribute; a second call for the same one replaces the
    // error.
    return modify(pid, path, [&](SimNode& n) { n.failing[attribute] = error; });
}

ElementRef SimAccessibility::element(long pid, const std::string& path) const {
    std::lock_guard lock(mutex_);
    SimApp* app = appOf(pid);
    if (!app) return {};
    // The same walk as in find, but it keeps the shared pointer that a reference needs. An ended
    // application still gives elements, and requests on them fail in check.
    std::shared_ptr<SimNode> node = app->menuBar;
    for (const auto& part : splitPath(path)) {
        if (!node) return {};
        if (!part.empty() && part[0] == '#') node = findId(app->appNode, part.substr(1));
        else node = childTitled(*node, part);
    }
    return node ? refTo(node) : ElementRef();
}

ElementRef SimAccessibility::applicationElement(long pid) const {
    std::lock_guard lock(mutex_);
    SimApp* app = appOf(pid);
    return app ? refTo(app->appNode) : ElementRef();
}

void SimAccessibility::setRequestHook(std::function<void(const SimRequest&)> hook) {
    std::lock_guard lock(mutex_);
    // An empty function becomes a null pointer, which enter skips.
    hook_ = hook ? std::make_shared<std::function<void(const SimRequest&)>>(std::move(hook)) : nullptr;
}

RequestCounts SimAccessibility::counts() const {
    std::lock_guard lock(mutex_);
    RequestCounts total;
    for (auto& [thread, c] : counts_) total += c;
    return total;
}

RequestCounts SimAccessibility::counts(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    // Zero counts for a thread without requests. The system may give an ended thread's id to a new
    // one, whose requests then add to the same entry.
    auto it = counts_.find(thread);
    return it == counts_.end() ? RequestCounts{} : it->second;
}

// Lists the threads that made a request since the last resetCounts.
std::vector<std::thread::id> SimAccessibility::requestThreads() const {
    std::lock_guard lock(mutex_);
    std::vector<std::thread::id> threads;
    for (auto& [thread, c] : counts_) threads.push_back(thread);
    return threads;
}

void SimAccessibility::resetCounts() {
    std::lock_guard lock(mutex_);
    counts_.clear();
}

std::vector<SimPress> SimAccessibility::presses() const {
    std::lock_guard lock(mutex_);
    // Returned as a copy, so the caller can read it without the lock while further presses are
    // recorded.
    return presses_;
}

void SimAccessibility::clearPresses() {
    std::lock_guard lock(mutex_);
    presses_.clear();
}

}  // namespace tarnlow::sim
