#include "platform/linux/atspi/AtspiAccessibility.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include <unistd.h>

#include "platform/MenuReadScope.h"
#include "platform/Translation.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"

namespace tarnlow::lnx {

namespace {

// Bounds of the search for a window's menu bar, so that a huge tree cannot hold us up.
constexpr int kMenuBarSearchDepth = 8;
constexpr std::size_t kMenuBarSearchNodes = 600;
constexpr std::size_t kChildrenSearchedPerNode = 64;
// The rest of a strange list is not read: one more than a read takes in, so that the read
// can tell that it was cut.
constexpr std::size_t kMaxChildren = kMaxElementsPerRead + 1;
// The longest a read of the tree serves one read of the menus, however closely they follow.
constexpr std::chrono::seconds kTreeLifetime{2};
// The longest what a marked read fetched is kept for it; only a bound on what is held.
constexpr std::chrono::minutes kScopedTreeLifetime{10};
// How far up the menus a read looks for the menu bar whose tree it may read at once.
constexpr int kTreeSearchDepth = 32;
// Snapshots kept before the expired ones are swept out.
constexpr std::size_t kSnapshotSweep = 8192;
// Windows whose application was got ready, remembered before they are all forgotten.
constexpr std::size_t kMetWindows = 256;

bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Containers whose children are content, never a menu bar.
bool searchesInside(const NodeInfo& node) {
    switch (node.role) {
        case atspiRole::kMenuBar:
        case atspiRole::kMenu:
        case atspiRole::kMenuItem:
        case atspiRole::kText:
        case atspiRole::kEntry:
        case 31:  // list
        case 55:  // table
        case 65:  // tree
        case 66:  // tree table
        case 60:  // terminal
        case 82:  // document frame
        case 95:  // document web
            return false;
        default:
            return node.childCount > 0 && !node.hasState(atspiState::kManagesDescendants);
    }
}

// The questions put to a menu about its children at once, instead of asking each child for its
// role and states. Two role questions tell the three kinds of entry apart (an entry's kind is
// the set of questions it matched); an entry that matches neither is read on its own.
constexpr std::uint64_t kUsableStates = atspiState::bit(atspiState::kEnabled) | atspiState::bit(atspiState::kSensitive);
// The states that menus show, all that the questions tell.
constexpr std::uint64_t kShownStates = kUsableStates | atspiState::bit(atspiState::kChecked);

enum BulkRule : std::size_t { kMenuOrSeparator, kItemOrSeparator, kToggle, kVisible, kUsable, kChecked, kBulkRules };

const std::vector<AtspiBackend::MatchRule>& bulkRules() {
    static const std::vector<AtspiBackend::MatchRule> rules{
        {{atspiRole::kMenu, atspiRole::kPopupMenu, atspiRole::kSeparator}, 0},
        {{atspiRole::kMenuItem, atspiRole::kCheckMenuItem, atspiRole::kRadioMenuItem,
          atspiRole::kTearoffMenuItem, atspiRole::kSeparator},
         0},
        // Check and radio items show their box also while off.
        {{atspiRole::kCheckMenuItem, atspiRole::kRadioMenuItem}, 0},
        {{}, atspiState::bit(atspiState::kVisible)},
        {{}, kUsableStates},
        {{}, atspiState::bit(atspiState::kChecked)},
    };
    return rules;
}

// The role that stands for the kind of entry the role questions gave, or nothing. Menu and
// popup menu are presented alike, and so are the plain items and the toggles of each kind.
std::optional<std::uint32_t> roleOf(bool menuOrSeparator, bool itemOrSeparator, bool toggle) {
    if (menuOrSeparator && itemOrSeparator) return atspiRole::kSeparator;
    if (menuOrSeparator) return atspiRole::kMenu;
    if (itemOrSeparator) return toggle ? atspiRole::kCheckMenuItem : atspiRole::kMenuItem;
    return std::nullopt;
}

// An entry's check mark as the application's actions tell it, where they tell it.
void setMark(const std::map<std::string, bool>& marks, const std::string& name, std::uint64_t& states) {
    auto it = marks.find(MenuShape::stripPadding(name));
    if (it == marks.end()) return;
    if (it->second) states |= atspiState::bit(atspiState::kChecked);
    else states &= ~atspiState::bit(atspiState::kChecked);
}

const AtspiElement* atspi(const ElementRef& element) {
    return element ? element.as<AtspiElement>() : nullptr;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility()
    : backend_(DBusAtspiBackend::shared()), ownWindow_(std::make_unique<ActiveWindow>()),
      names_(ApplicationNames::ofSession()),
      home_(std::this_thread::get_id()) {
    ActiveWindow* window = ownWindow_.get();
    activeWindow_ = [window] { return window->activeWindow(); };
    windowFrame_ = [window](std::uint32_t id) { return window->frameOf(id); };
    processWindow_ = [window](long pid) { return window->windowOfProcess(pid); };
    clock_ = [] { return std::chrono::steady_clock::now(); };
}

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<AtspiBackend> backend,
                                       ActiveWindowSource activeWindow, Clock clock)
    : backend_(std::move(backend)), activeWindow_(std::move(activeWindow)), clock_(std::move(clock)),
      home_(std::this_thread::get_id()) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

AtspiAccessibility::~AtspiAccessibility() {
    {
        std::lock_guard lock(preparer_.mutex);
        preparer_.stopping = true;
    }
    preparer_.wake.notify_all();
    // A preparation under way ends by its time limit.
    if (preparer_.thread.joinable()) preparer_.thread.join();
}

void AtspiAccessibility::prepareFocusedApplication() {
    {
        std::lock_guard lock(preparer_.mutex);
        if (preparer_.stopping) return;
        preparer_.pending = true;
        if (!preparer_.thread.joinable()) preparer_.thread = std::thread([this] { prepareLoop(); });
    }
    preparer_.wake.notify_all();
}

void AtspiAccessibility::prepareLoop() {
    while (true) {
        {
            std::unique_lock lock(preparer_.mutex);
            preparer_.wake.wait(lock, [this] { return preparer_.pending || preparer_.stopping; });
            if (preparer_.stopping) return;
            preparer_.pending = false;
        }
        if (!backend_->connect()) continue;
        const auto app = focusedApplication();
        const AtspiElement* root = app ? atspi(app->element) : nullptr;
        if (!root) continue;
        // A window met before has its objects made: its menu bar is not looked for again.
        const auto window = activeWindow();
        const std::pair<long, std::uint32_t> met{app->processIdentifier, window ? window->window : 0};
        if (preparer_.met.count(met)) continue;
        if (preparer_.met.size() >= kMetWindows) preparer_.met.clear();
        if (menuBar(root->object()).error != AXError::CannotComplete) preparer_.met.insert(met);
    }
}

void AtspiAccessibility::prepareMenuModel() {
    std::optional<FocusOverride> focus;
    ProcessWindowSource processWindow;
    {
        std::lock_guard lock(mutex_);
        focus = focusOverride_;
        processWindow = processWindow_;
    }
    if (focus && focus->processIdentifier > 0 && !processWindow) return;
    menuModel_->connectAhead(std::chrono::milliseconds(kRequestTimeoutMs));
    const bool byName = focus && focus->processIdentifier <= 0;
    const auto window = focus && !byName ? processWindow(focus->processIdentifier) : activeWindow();
    if (!window) return;
    // An application picked by name is known once the registry named it: the window in front is
    // taken for it ahead of that where its class is the name.
    if (byName && !sameTextIgnoringCase(window->className, focus->name) &&
        !sameTextIgnoringCase(window->instanceName, focus->name))
        return;
    prepareModel(window->gtk);
}

void AtspiAccessibility::setFocusOverride(std::optional<FocusOverride> focus) {
    std::lock_guard lock(mutex_);
    focusOverride_ = std::move(focus);
    pickedBus_.clear();
}

void AtspiAccessibility::setWindowFrameSource(WindowFrameSource source) {
    std::lock_guard lock(mutex_);
    windowFrame_ = std::move(source);
}

void AtspiAccessibility::setProcessWindowSource(ProcessWindowSource source) {
    std::lock_guard lock(mutex_);
    processWindow_ = std::move(source);
    processModels_.clear();
}

std::optional<ActiveWindowInfo> AtspiAccessibility::activeWindow() {
    return activeWindow_ ? activeWindow_() : std::nullopt;
}

std::optional<AtspiAccessibility::ApplicationInfo> AtspiAccessibility::knownApplication(long pid, bool picked) {
    if (pid <= 0 && !picked) return std::nullopt;
    std::string bus;
    ApplicationInfo info;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [b, record] : apps_) {
            // An application picked by name was found once: a name tells no process to look for.
            if (picked ? b != pickedBus_ : record.processIdentifier != pid) continue;
            if (!record.name) continue;
            bus = b;
            info.element = AtspiElement::make(ObjectRef{b, record.rootPath});
            info.processIdentifier = record.processIdentifier;
            break;
        }
    }
    // The workspace asks at every menu opening: spare the registry while the application's own
    // connection tells that it is still there.
    if (bus.empty() || !backend_->knownAlive(bus)) return std::nullopt;
    info.name = shownName(bus);
    return info;
}

std::optional<AtspiAccessibility::ApplicationInfo> AtspiAccessibility::focusedApplication() {
    auto app = findFocusedApplication();
    if (app && app->processIdentifier == ownProcess()) return std::nullopt;
    return app;
}

// Our own process answers the accessibility bus on the thread that would wait for the answer:
// any request to it, even for its name, could only run into the time limit.
long AtspiAccessibility::ownProcess() { return static_cast<long>(::getpid()); }

std::optional<AtspiAccessibility::ApplicationInfo> AtspiAccessibility::findFocusedApplication() {
    std::optional<FocusOverride> focusNow;
    {
        std::lock_guard lock(mutex_);
        focusNow = focusOverride_;
    }
    std::optional<ActiveWindowInfo> windowNow;
    if (!focusNow) {
        windowNow = activeWindow();
        if (!windowNow || windowNow->processIdentifier == ownProcess()) return std::nullopt;
    }
    // The window's menu model is read meanwhile: its application answers that while the registry
    // is asked which application the window's is, not between its answers about the menus.
    if (windowNow) prepareModel(windowNow->gtk);
    const bool byName = focusNow && focusNow->processIdentifier <= 0;
    if (auto known = knownApplication(focusNow ? focusNow->processIdentifier : windowNow->processIdentifier, byName))
        return known;

    std::vector<ObjectRef> roots;
    if (backend_->applications(roots) != AXError::Success) return std::nullopt;

    // Process ids of the applications not met before (a unique bus name is never reused).
    std::vector<std::string> unknown;
    std::optional<FocusOverride> focus;
    {
        std::lock_guard lock(mutex_);
        focus = focusOverride_;
        std::unordered_set<std::string> present;
        for (const auto& r : roots) {
            present.insert(r.bus);
            if (!apps_.count(r.bus)) unknown.push_back(r.bus);
            apps_[r.bus].rootPath = r.path;
        }
        for (auto it = apps_.begin(); it != apps_.end();)
            it = present.count(it->first) ? std::next(it) : apps_.erase(it);
    }
    if (!unknown.empty()) {
        const auto pids = backend_->processIdentifiers(unknown);
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < unknown.size(); ++i) apps_[unknown[i]].processIdentifier = pids[i];
    }

    long wantedPid = 0;
    std::vector<std::string> wantedNames;
    if (focus) {
        wantedPid = focus->processIdentifier;
        if (!focus->name.empty()) wantedNames.push_back(focus->name);
    } else {
        const auto& window = windowNow;
        wantedPid = window->processIdentifier;
        // A window whose process has no application of its own on the bus (a helper process,
        // a missing _NET_WM_PID) is matched by its class.
        if (!window->className.empty()) wantedNames.push_back(window->className);
        if (!window->instanceName.empty()) wantedNames.push_back(window->instanceName);
    }

    auto nameOf = [&](const ObjectRef& root) -> std::string {
        {
            std::lock_guard lock(mutex_);
            auto it = apps_.find(root.bus);
            if (it != apps_.end() && it->second.name) return *it->second.name;
        }
        auto d = backend_->describe({root}, false);
        if (d[0].error != AXError::Success) return {};
        std::lock_guard lock(mutex_);
        apps_[root.bus].name = d[0].node.name;
        return d[0].node.name;
    };
    auto found = [&](const ObjectRef& root, long pid) {
        if (focus)
            if (const auto paths = modelPaths(root)) prepareModel(*paths);
        ApplicationInfo info;
        info.element = AtspiElement::make(root);
        info.processIdentifier = pid;
        nameOf(root);
        info.name = shownName(root.bus);
        return info;
    };

    if (wantedPid > 0) {
        for (const auto& root : roots) {
            long pid = 0;
            {
                std::lock_guard lock(mutex_);
                pid = apps_[root.bus].processIdentifier;
            }
            if (pid == wantedPid) return found(root, pid);
        }
    }
    if (wantedNames.empty() || (focus && focus->processIdentifier > 0)) return std::nullopt;
    // Names: an exact match first, then one without regard to case.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& wanted : wantedNames) {
            for (const auto& root : roots) {
                {
                    std::lock_guard lock(mutex_);
                    if (apps_[root.bus].processIdentifier == ownProcess()) continue;
                }
                const std::string name = nameOf(root);
                if (name.empty()) continue;
                // A tool's name may be the one the application shows ("Xfce Terminal").
                const std::string shown = focus ? shownName(root.bus) : std::string();
                auto same = [&](const std::string& a) {
                    return !a.empty() && (pass == 0 ? a == wanted : sameTextIgnoringCase(a, wanted));
                };
                if (same(name) || same(shown)) {
                    long pid = 0;
                    {
                        std::lock_guard lock(mutex_);
                        pid = apps_[root.bus].processIdentifier;
                        if (focus && focusOverride_ && focusOverride_->name == focus->name) pickedBus_ = root.bus;
                    }
                    if (const auto paths = modelPaths(root)) prepareModel(*paths);
                    return ApplicationInfo{AtspiElement::make(root), pid, shownName(root.bus)};
                }
            }
        }
    }
    return std::nullopt;
}

ElementRef AtspiAccessibility::createSystemWide() {
    if (!backend_->connect()) return {};
    return AtspiElement::systemWide();
}

void AtspiAccessibility::keep(const ObjectRef& object, const NodeInfo& node) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    const std::uint64_t scope = MenuReadScope::current();
    if (snapshots_.size() >= kSnapshotSweep) {
        for (auto it = snapshots_.begin(); it != snapshots_.end();)
            it = now - it->second.taken >= kSnapshotLifetime && (!it->second.read || it->second.read != scope)
                     ? snapshots_.erase(it)
                     : std::next(it);
    }
    snapshots_[object] = Snapshot{node, now, std::this_thread::get_id(), scope};
    if (known_.size() >= kSnapshotSweep * 4) known_.clear();
    known_[object] = node;
}

void AtspiAccessibility::forgetSnapshots() {
    std::lock_guard lock(mutex_);
    snapshots_.clear();
    stateSnapshots_.clear();
    treeBranches_.clear();
}

bool AtspiAccessibility::freshSnapshot(const std::unordered_map<ObjectRef, Snapshot, ObjectRefHash>& from,
                                       const ObjectRef& object, NodeInfo& node) {
    auto it = from.find(object);
    if (it == from.end() || it->second.thread != std::this_thread::get_id()) return false;
    // Within a marked read, what it read serves the rest of it, however long that takes, and
    // nothing read before it does.
    const std::uint64_t scope = MenuReadScope::current();
    if (it->second.read != scope || (!scope && clock_() - it->second.taken >= kSnapshotLifetime)) return false;
    node = it->second.node;
    return true;
}

AXError AtspiAccessibility::nodeOf(const AtspiElement& element, NodeInfo& node) {
    {
        std::lock_guard lock(mutex_);
        if (freshSnapshot(snapshots_, element.object(), node)) return AXError::Success;
    }
    auto d = backend_->describe({element.object()}, true);
    if (d[0].error != AXError::Success) return d[0].error;
    node = d[0].node;
    keep(element.object(), node);
    return AXError::Success;
}

AXError AtspiAccessibility::freshStatesOf(const AtspiElement& element, NodeInfo& node) {
    std::shared_ptr<const SiblingGroup> group;
    {
        std::lock_guard lock(mutex_);
        if (freshSnapshot(snapshots_, element.object(), node)) return AXError::Success;
        if (freshSnapshot(stateSnapshots_, element.object(), node)) return AXError::Success;
        auto it = siblings_.find(element.object());
        if (it != siblings_.end() && known_.count(element.object())) group = it->second;
    }
    if (!group) return nodeOf(element, node);
    auto states = groupStates(*group);
    const auto now = clock_();
    AXError result = AXError::NoValue;
    std::lock_guard lock(mutex_);
    if (stateSnapshots_.size() >= kSnapshotSweep) stateSnapshots_.clear();
    for (std::size_t i = 0; i < group->members.size(); ++i) {
        const ObjectRef& object = group->members[i];
        auto known = known_.find(object);
        if (object == element.object()) result = known == known_.end() ? AXError::NoValue : states[i].error;
        if (states[i].error != AXError::Success || known == known_.end()) continue;
        known->second.states = (known->second.states & ~states[i].told) | states[i].states;
        stateSnapshots_[object] = Snapshot{known->second, now, std::this_thread::get_id(), MenuReadScope::current()};
        if (object == element.object()) node = known->second;
    }
    return result;
}

std::vector<AtspiAccessibility::ToldStates> AtspiAccessibility::groupStates(const SiblingGroup& group) {
    std::vector<ToldStates> told = readGroupStates(group);
    if (auto marks = modelMarks(group.parent, false); !marks.empty()) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < told.size(); ++i) {
            auto known = known_.find(group.members[i]);
            if (told[i].error != AXError::Success || known == known_.end()) continue;
            told[i].told |= atspiState::bit(atspiState::kChecked);
            setMark(marks, known->second.name, told[i].states);
        }
    }
    return told;
}

std::vector<AtspiAccessibility::ToldStates> AtspiAccessibility::readGroupStates(const SiblingGroup& group) {
    std::vector<ToldStates> told(group.members.size());
    // Where the menu answers for its entries at once: two questions instead of one per entry.
    const std::vector<AtspiBackend::MatchRule> rules(bulkRules().begin() + kUsable, bulkRules().end());
    auto answers = backend_->matchChildren(group.parent, rules);
    if (answers.matchError == AXError::Success && answers.matches.size() == rules.size()) {
        const std::unordered_set<ObjectRef, ObjectRefHash> usable(answers.matches[0].begin(), answers.matches[0].end());
        const std::unordered_set<ObjectRef, ObjectRefHash> checked(answers.matches[1].begin(), answers.matches[1].end());
        for (std::size_t i = 0; i < told.size(); ++i) {
            told[i].error = AXError::Success;
            told[i].told = kShownStates;
            if (usable.count(group.members[i])) told[i].states |= kUsableStates;
            if (checked.count(group.members[i])) told[i].states |= atspiState::bit(atspiState::kChecked);
        }
        return told;
    }
    auto states = backend_->states(group.members);
    for (std::size_t i = 0; i < told.size(); ++i) {
        told[i].error = states[i].error;
        told[i].states = states[i].states;
    }
    return told;
}

std::vector<AtspiBackend::Described> AtspiAccessibility::describeChildren(
    const ObjectRef& parent, const std::vector<ObjectRef>& refs, const AtspiBackend::MatchedChildren& answers) {
    if (answers.matchError != AXError::Success || answers.matches.size() != kBulkRules)
        return backend_->describe(refs, true);
    std::vector<std::unordered_set<ObjectRef, ObjectRefHash>> matched;
    for (const auto& m : answers.matches) matched.emplace_back(m.begin(), m.end());
    std::vector<AtspiBackend::Described> described(refs.size());
    std::vector<ObjectRef> named, alone;
    std::vector<std::size_t> namedAt;
    std::vector<bool> keyBinding;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        auto in = [&](BulkRule rule) { return matched[rule].count(refs[i]) > 0; };
        const auto role = refs[i].bus == parent.bus ? roleOf(in(kMenuOrSeparator), in(kItemOrSeparator), in(kToggle))
                                                    : std::nullopt;
        if (!role) {
            alone.push_back(refs[i]);
            continue;
        }
        // Only the states the menus show are known: usable (enabled and sensitive) and checked.
        NodeInfo& node = described[i].node;
        node.role = *role;
        if (in(kVisible)) node.states |= atspiState::bit(atspiState::kVisible);
        if (in(kUsable)) node.states |= kUsableStates;
        if (in(kChecked)) node.states |= atspiState::bit(atspiState::kChecked);
        // A separator shows no title and holds nothing: there is nothing more to ask it.
        if (*role == atspiRole::kSeparator) {
            described[i].error = AXError::Success;
            continue;
        }
        named.push_back(refs[i]);
        namedAt.push_back(i);
        // Items carry their accelerator and access key, submenus their access key.
        keyBinding.push_back(true);
    }
    // An entry the questions do not tell: every entry is asked everything, so that the opening
    // stays at two rounds (the children with the questions, then this).
    if (!alone.empty()) return backend_->describe(refs, true);
    const auto names = backend_->namesOf(named, keyBinding);
    for (std::size_t k = 0; k < named.size(); ++k) {
        AtspiBackend::Described& d = described[namedAt[k]];
        d.error = names[k].error;
        d.node.name = names[k].node.name;
        d.node.childCount = names[k].node.childCount;
        d.node.keyBinding = names[k].node.keyBinding;
    }
    return described;
}

bool AtspiAccessibility::branchFromTree(const ObjectRef& object, bool entries, std::vector<ObjectRef>& refs,
                                        std::vector<AtspiBackend::Described>& described) {
    const auto thread = std::this_thread::get_id();
    const auto now = clock_();
    const std::uint64_t scope = MenuReadScope::current();
    // Qt's menu bar holds items that each hold their menu, and the root menu reads them all:
    // the items and their menus come in three rounds instead of two for each item.
    bool qtMenuBar = false;
    if (entries) {
        {
            std::lock_guard lock(mutex_);
            auto known = known_.find(object);
            qtMenuBar = known != known_.end() && known->second.role == atspiRole::kMenuBar;
        }
        qtMenuBar = qtMenuBar && toolkitOf(object.bus) == "Qt";
    }
    int levels = AtspiBackend::kAllLevels;
    auto take = [&] {
        auto it = treeBranches_.find(object);
        if (it == treeBranches_.end() || it->second.thread != thread || it->second.read != scope ||
            (!scope && now - it->second.taken >= kTreeLifetime))
            return false;
        refs = it->second.branch.children;
        described = it->second.branch.facts;
        return true;
    };
    // This thread's branches go, and those that nobody can take any more.
    auto dropOwn = [&] {
        for (auto it = treeBranches_.begin(); it != treeBranches_.end();) {
            const auto age = now - it->second.taken;
            const bool stale = it->second.read ? age >= kScopedTreeLifetime : age >= kTreeLifetime;
            it = it->second.thread == thread || stale ? treeBranches_.erase(it) : std::next(it);
        }
    };
    // The menu bar above `object`, along the menus the entries were read from.
    auto menuBarAbove = [&](ObjectRef& found) {
        ObjectRef at = object;
        for (int depth = 0;; ++depth) {
            auto group = siblings_.find(at);
            if (group == siblings_.end() || depth > kTreeSearchDepth) return false;
            at = group->second->parent;
            auto known = known_.find(at);
            if (known != known_.end() && known->second.role == atspiRole::kMenuBar) break;
        }
        found = at;
        return true;
    };
    ObjectRef menuBar;
    std::shared_ptr<const AtspiBackend::ObjectCache> cache;
    {
        std::lock_guard lock(mutex_);
        if (threadReads_.size() > 64) threadReads_.clear();
        ThreadRead& read = threadReads_[thread];
        if (read.scope != scope) {
            // Another read began: nothing of the one before serves it.
            dropOwn();
            read = ThreadRead{};
            read.scope = scope;
            read.began = std::chrono::steady_clock::now();
        }
        if (scope) {
            // One read, however long it takes: its first menu brings every menu below the menu
            // bar, once; the menu bar itself too when it is the first.
            if (take()) return true;
            if (!entries || read.treeRead) return false;
            auto known = known_.find(object);
            const bool isMenuBar = known != known_.end() && known->second.role == atspiRole::kMenuBar;
            if (!qtMenuBar && !isMenuBar && !menuBarAbove(menuBar)) return false;
            if (qtMenuBar || isMenuBar) menuBar = object;
            read.treeRead = true;
            // What the search for the menu bar was told of every object, for this read.
            if (read.cache && !read.cache->objects.empty() && read.cache->objects.front().object.bus == menuBar.bus)
                cache = std::move(read.cache);
            read.cache.reset();
        } else {
            // Outside a marked read, one read is this thread's reads of menus that follow each
            // other closely, each counted from the end of the one before; an opening after a
            // pause begins another.
            const bool ongoing = read.last && now - *read.last < kSnapshotLifetime;
            // Which menu a Qt item holds is part of the opening of that menu, not a menu of its
            // own: it is taken from the tree of an ongoing read, and neither starts one nor
            // prolongs it (the menu bar's reading of its items would otherwise read the whole
            // tree).
            if (!entries) return ongoing && take();
            read.last = now;
            if (!ongoing) {
                dropOwn();
                read.treeRead = false;
                read.marks.reset();
                read.began = std::chrono::steady_clock::now();
                if (!qtMenuBar) return false;  // a single opening reads its own menu
            } else if (take()) {
                return true;
            }
            if (qtMenuBar && !read.treeRead) {
                levels = 2;
                menuBar = object;
            } else {
                if (read.treeRead) return false;
                // The second menu of a read brings every menu below the menu bar for the rest
                // of it.
                if (!menuBarAbove(menuBar)) return false;
                read.treeRead = true;
                read.marks.reset();
            }
        }
    }
    auto tree = cache ? backend_->readTree(menuBar, kMaxElementsPerRead, *cache)
                      : backend_->readTree(menuBar, kMaxElementsPerRead, levels);
    std::lock_guard lock(mutex_);
    dropOwn();
    for (auto& branch : tree) {
        const ObjectRef parent = branch.parent;
        treeBranches_[parent] = TreeBranch{std::move(branch), now, thread, scope};
    }
    if (!scope) threadReads_[thread].last = clock_();
    return take();
}

AXResult AtspiAccessibility::readChildren(const ObjectRef& object, Placement placement) {
    std::vector<ObjectRef> refs;
    std::vector<AtspiBackend::Described> described;
    const bool fromTree = branchFromTree(object, placement == Placement::InMenu, refs, described);
    if (!fromTree) {
        auto c = backend_->childrenMatching(object, bulkRules());
        if (c.error != AXError::Success) return {c.error, {}};
        refs = std::move(c.children);
        if (refs.size() > kMaxChildren) refs.resize(kMaxChildren);
        // The burst: every child's facts at once, for the conversion that follows. The answers
        // about the children as a whole serve this burst only, like everything else it brings.
        described = describeChildren(object, refs, c);
    }
    {
        auto group = std::make_shared<const SiblingGroup>(SiblingGroup{object, refs});
        std::lock_guard lock(mutex_);
        if (siblings_.size() > kSnapshotSweep * 4) siblings_.clear();
        for (const auto& r : refs) siblings_[r] = group;
    }
    if (placement == Placement::InMenu) {
        dropHidden(refs, described);
        if (auto marks = modelMarks(object, fromTree); !marks.empty())
            for (auto& d : described) setMark(marks, d.node.name, d.node.states);
    }
    AXList list;
    list.reserve(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (described[i].error == AXError::Success) keep(refs[i], described[i].node);
        list.emplace_back(AtspiElement::make(refs[i], Facet::Object, placement));
    }
    return {AXError::Success, std::move(list)};
}

std::optional<GtkMenuModel::Paths> AtspiAccessibility::modelPaths(const ObjectRef& object) {
    auto usable = [](const ActiveWindowInfo::GtkPaths& gtk) { return !gtk.busName.empty() && !gtk.menuBarPath.empty(); };
    const auto window = activeWindow();
    long pid = 0;
    ProcessWindowSource ownWindow;
    {
        std::lock_guard lock(mutex_);
        auto app = apps_.find(object.bus);
        if (app == apps_.end()) return std::nullopt;
        pid = app->second.processIdentifier;
        if (window && window->processIdentifier == pid) return usable(window->gtk) ? std::optional(window->gtk) : std::nullopt;
        // An application picked by process or name has a window of its own behind the one in
        // front: its model is that window's.
        if (!focusOverride_ || pid <= 0 || !processWindow_) return std::nullopt;
        if (auto known = processModels_.find(pid); known != processModels_.end())
            return usable(known->second) ? std::optional(known->second) : std::nullopt;
        ownWindow = processWindow_;
    }
    const auto own = ownWindow(pid);
    const ActiveWindowInfo::GtkPaths gtk = own ? own->gtk : ActiveWindowInfo::GtkPaths{};
    std::lock_guard lock(mutex_);
    if (processModels_.size() > 64) processModels_.clear();
    processModels_[pid] = gtk;
    return usable(gtk) ? std::optional(gtk) : std::nullopt;
}

std::vector<std::string> AtspiAccessibility::titlesTo(const ObjectRef& menu) {
    // The titles from the menu bar down to the menu, along the menus its entries were read from.
    std::vector<std::string> titles;
    std::lock_guard lock(mutex_);
    ObjectRef at = menu;
    for (int depth = 0;; ++depth) {
        auto node = known_.find(at);
        if (node == known_.end() || depth > GtkMenuModel::kMaxDepth) return {};
        if (node->second.role == atspiRole::kMenuBar) break;
        titles.insert(titles.begin(), MenuShape::stripPadding(node->second.name));
        auto group = siblings_.find(at);
        if (group == siblings_.end()) return {};
        at = group->second->parent;
    }
    return titles;
}

std::map<std::string, bool> AtspiAccessibility::modelMarks(const ObjectRef& menu, bool fromTree) {
    const auto paths = modelPaths(menu);
    if (!paths) return {};
    const auto titles = titlesTo(menu);
    if (titles.empty()) return {};
    if (!fromTree) return menuModel_->marks(*paths, titles, std::chrono::milliseconds(kRequestTimeoutMs));
    // A read of every menu asks for the states of all the actions once, with its first menu
    // read from the tree; they serve that read only.
    std::shared_ptr<const GtkMenuModel::AllMarks> marks;
    std::optional<std::chrono::steady_clock::time_point> began;
    {
        std::lock_guard lock(mutex_);
        marks = threadReads_[std::this_thread::get_id()].marks;
        began = threadReads_[std::this_thread::get_id()].began;
    }
    if (!marks) {
        marks = std::make_shared<const GtkMenuModel::AllMarks>(
            menuModel_->allMarks(*paths, std::chrono::milliseconds(kRequestTimeoutMs), began));
        std::lock_guard lock(mutex_);
        threadReads_[std::this_thread::get_id()].marks = marks;
    }
    auto it = marks->find(titles);
    return it == marks->end() ? std::map<std::string, bool>{} : it->second;
}

void AtspiAccessibility::dropHidden(std::vector<ObjectRef>& refs, std::vector<AtspiBackend::Described>& described) {
    std::vector<const NodeInfo*> entries;
    for (const auto& d : described) entries.push_back(d.error == AXError::Success ? &d.node : nullptr);
    const std::vector<bool> hidden = MenuShape::hiddenEntries(entries);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (hidden[i]) continue;
        if (kept != i) {
            refs[kept] = std::move(refs[i]);
            described[kept] = std::move(described[i]);
        }
        ++kept;
    }
    refs.resize(kept);
    described.resize(kept);
}

void AtspiAccessibility::setApplicationNames(std::shared_ptr<ApplicationNames> names) {
    // The first application met is named without waiting for the desktop entries to be read.
    if (names) names->readAhead();
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
    for (auto& [bus, record] : apps_) record.shownName.reset();
}

std::string AtspiAccessibility::applicationName(long pid, const std::optional<ActiveWindowInfo>& window,
                                                const std::string& accessibleName) {
    std::shared_ptr<ApplicationNames> names;
    {
        std::lock_guard lock(mutex_);
        names = names_;
    }
    return names->nameOf(pid, window ? &*window : nullptr, accessibleName);
}

std::string AtspiAccessibility::shownName(const std::string& bus) {
    long pid = 0;
    std::string accessibleName;
    ProcessWindowSource processWindow;
    {
        std::lock_guard lock(mutex_);
        auto it = apps_.find(bus);
        if (it == apps_.end()) return {};
        if (it->second.shownName) return *it->second.shownName;
        pid = it->second.processIdentifier;
        accessibleName = it->second.name.value_or("");
        processWindow = processWindow_;
    }
    // The window tells its class; an application picked while another is in front has one behind.
    auto window = activeWindow();
    if ((!window || window->processIdentifier != pid) && processWindow && pid > 0) window = processWindow(pid);
    if (window && window->processIdentifier != pid) window.reset();
    const std::string name = applicationName(pid, window, accessibleName);
    std::lock_guard lock(mutex_);
    if (auto it = apps_.find(bus); it != apps_.end() && it->second.name) it->second.shownName = name;
    return name;
}

bool AtspiAccessibility::topLevelMenu(const ObjectRef& menu) {
    // The menu's parent is the menu bar (GTK's shape), or an item of the menu bar (Qt's).
    std::lock_guard lock(mutex_);
    ObjectRef at = menu;
    for (int step = 0; step < 2; ++step) {
        auto group = siblings_.find(at);
        if (group == siblings_.end()) return false;
        at = group->second->parent;
        auto node = known_.find(at);
        if (node == known_.end()) return false;
        if (node->second.role == atspiRole::kMenuBar) return true;
        if (!atspiRole::isItem(node->second.role)) return false;
    }
    return false;
}

bool AtspiAccessibility::filledOnOpening(const ObjectRef& menu) {
    // No application keeps a menu of its menu bar empty: one that reads so is filled as it
    // opens (xfce4-terminal's). Deeper down, only the application's menu model tells (Mousepad's
    // File > New From Template); elsewhere an empty menu may just be empty (Geany's Recent
    // Files, with nothing in it).
    return topLevelMenu(menu) || submenuAction(menu).has_value();
}

std::optional<std::pair<GtkMenuModel::Paths, std::string>> AtspiAccessibility::submenuAction(const ObjectRef& menu) {
    const auto paths = modelPaths(menu);
    const auto titles = paths ? titlesTo(menu) : std::vector<std::string>{};
    if (titles.empty()) return std::nullopt;
    auto action = menuModel_->submenuAction(*paths, titles, std::chrono::milliseconds(kRequestTimeoutMs));
    if (!action) return std::nullopt;
    return std::pair{*paths, std::move(*action)};
}

std::string AtspiAccessibility::unfilledText(const ObjectRef& menu) {
    if (!filledOnOpening(menu)) return translate("AtspiAccessibility", "Empty");
    const std::string name = shownName(menu.bus);
    if (name.empty())
        return translate("AtspiAccessibility", "The application fills this menu only when it opens it");
    return withArguments(translate("AtspiAccessibility", "%1 fills this menu only when it opens it"), {name});
}

void AtspiAccessibility::openSubmenus(const ObjectRef& menu, const AXList& entries,
                                      std::chrono::steady_clock::time_point deadline) {
    std::vector<ObjectRef> empty;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries) {
            const ElementRef* e = entry.get<ElementRef>();
            const AtspiElement* element = e ? atspi(*e) : nullptr;
            if (!element) continue;
            auto node = known_.find(element->object());
            auto group = siblings_.find(element->object());
            if (node != known_.end() && node->second.role == atspiRole::kMenu && node->second.childCount <= 0 &&
                group != siblings_.end() && group->second->parent == menu)
                empty.push_back(element->object());
        }
    }
    for (const ObjectRef& submenu : empty) {
        if (clock_() >= deadline || backend_->press(submenu) != AXError::Success) return;
        const auto until = std::min(deadline, clock_() + kOpeningWait / 2);
        while (clock_() < until) {
            auto d = backend_->describe({submenu}, false);
            if (d[0].error != AXError::Success || d[0].node.childCount > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

std::string AtspiAccessibility::toolkitOf(const std::string& bus) {
    {
        std::lock_guard lock(mutex_);
        auto it = apps_.find(bus);
        if (it != apps_.end() && it->second.toolkit) return *it->second.toolkit;
    }
    std::string toolkit = backend_->toolkitName(bus);
    std::lock_guard lock(mutex_);
    apps_[bus].toolkit = toolkit;
    return toolkit;
}

AXResult AtspiAccessibility::fillByOpening(const ObjectRef& menu) {
    bool topLevel = false;
    ObjectRef bar;
    {
        std::lock_guard lock(mutex_);
        auto it = siblings_.find(menu);
        auto parent = it == siblings_.end() ? known_.end() : known_.find(it->second->parent);
        topLevel = parent != known_.end() && parent->second.role == atspiRole::kMenuBar;
        if (topLevel) bar = parent->first;
    }
    AXList list;
    auto read = [&] {
        AXResult r = readChildren(menu, Placement::InMenu);
        if (const AXList* l = r.ok() ? r.value.get<AXList>() : nullptr) list = *l;
        return !list.empty();
    };
    // Gecko makes a menu's entries as it opens, and the menu's click action opens it. (A GTK
    // menu opened through the accessibility bus keeps the pointer and keyboard grabbed after
    // it closed again: GTK's are never opened.) Only a reading on the layer's own thread opens
    // one, as the user's opening of the menu; a reading ahead on another thread gets no value
    // and leaves the menu to be read live.
    if (topLevel && toolkitOf(menu.bus) == "Gecko") {
        if (std::this_thread::get_id() != home_) return {AXError::NoValue, {}};
        // Firefox keeps its menu bar hidden until Alt is pressed; opening a menu shows it, and
        // closing the menu leaves it shown.
        // It hides again a moment after the keyboard moved once the menu closed: a menu bar found
        // hidden once is taken as hidden by the readings that follow closely.
        const auto barStates = backend_->states({bar});
        bool barHidden = false;
        if (barStates[0].error == AXError::Success) {
            std::lock_guard lock(mutex_);
            if (!((barStates[0].states >> atspiState::kShowing) & 1u)) {
                if (hiddenMenuBars_.size() > kMetWindows) hiddenMenuBars_.clear();
                hiddenMenuBars_.insert(bar);
            }
            barHidden = hiddenMenuBars_.count(bar) > 0;
        }
        const auto focus = barHidden ? focusBefore(bar) : std::nullopt;
        if (backend_->press(menu) == AXError::Success) {
            const auto start = clock_();
            // The entries come soon after the click, not with its answer.
            while (!read() && clock_() < start + kOpeningWait) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // Its own submenus fill only while it is open, and keep their entries once closed.
            openSubmenus(menu, list, start + std::chrono::milliseconds(kRequestTimeoutMs));
            // Closing it closes them all.
            backend_->press(menu);
            // The keyboard back where it was (the address bar, the page) hides the menu bar
            // again, unless it moved while Firefox was still closing the menu: then it is moved
            // once more.
            if (barHidden) {
                const auto until = clock_() + kMenuBarHidingWait;
                bool shown = true;
                while (shown && clock_() < until) {
                    giveFocusBack(bar, focus);
                    const auto step = clock_() + kMenuBarHidingWait / 4;
                    while (shown && clock_() < step) {
                        const auto now = backend_->states({bar});
                        shown = now[0].error == AXError::Success && ((now[0].states >> atspiState::kShowing) & 1u);
                        if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    }
                }
            }
        }
    }
    // A GTK menu that its application fills as it opens, from its menu model: the model's
    // submenu action, set as GTK sets it when the menu opens, fills it without the menu opening
    // (which would keep the pointer and keyboard), and is set back at once.
    if (list.empty()) {
        if (const auto action = submenuAction(menu)) {
            constexpr std::chrono::milliseconds limit(kRequestTimeoutMs);
            if (menuModel_->setActionState(action->first, action->second, true, limit)) {
                const auto until = clock_() + kOpeningWait / 2;
                while (!read() && clock_() < until) std::this_thread::sleep_for(std::chrono::milliseconds(25));
                menuModel_->setActionState(action->first, action->second, false, limit);
            }
        }
    }
    if (list.empty()) list.emplace_back(AtspiElement::make(menu, Facet::Unfilled, Placement::InMenu));
    return {AXError::Success, std::move(list)};
}

std::optional<ObjectRef> AtspiAccessibility::focusBefore(const ObjectRef& bar) {
    ObjectRef frame;
    {
        std::lock_guard lock(mutex_);
        auto it = menuBarFrames_.find(bar);
        if (it == menuBarFrames_.end()) return std::nullopt;
        frame = it->second;
    }
    // While the menu bar is still on show from the reading of another menu, the keyboard is in
    // it: where it was before that reading is the place.
    auto focused = backend_->focusedBelow(frame);
    if (focused) {
        const auto d = backend_->describe({*focused}, false);
        const std::uint32_t role = d[0].error == AXError::Success ? d[0].node.role : 0;
        if (d[0].error != AXError::Success || role == atspiRole::kMenuBar || role == atspiRole::kMenu ||
            role == atspiRole::kPopupMenu || atspiRole::isItem(role))
            focused.reset();
    }
    std::lock_guard lock(mutex_);
    if (focused) {
        if (focusBefore_.size() > kMetWindows) focusBefore_.clear();
        focusBefore_[bar] = *focused;
        return focused;
    }
    auto known = focusBefore_.find(bar);
    return known == focusBefore_.end() ? std::nullopt : std::optional(known->second);
}

void AtspiAccessibility::giveFocusBack(const ObjectRef& bar, const std::optional<ObjectRef>& focus) {
    ObjectRef frame;
    {
        std::lock_guard lock(mutex_);
        auto it = menuBarFrames_.find(bar);
        if (it != menuBarFrames_.end()) frame = it->second;
    }
    // Firefox hides the bar as the keyboard leaves something: the window first, so that a part
    // that had it loses it too.
    if (focus && !frame.path.empty()) {
        backend_->grabFocus(frame);
        if (backend_->grabFocus(*focus) == AXError::Success) return;
    }
    focusDocumentOf(bar);
}

void AtspiAccessibility::focusDocumentOf(const ObjectRef& bar) {
    constexpr int kDocumentSearchDepth = 16;
    ObjectRef frame;
    {
        std::lock_guard lock(mutex_);
        auto it = menuBarFrames_.find(bar);
        if (it == menuBarFrames_.end()) return;
        frame = it->second;
    }
    // The window's page: its first document, level by level, as the menu bar was found.
    std::vector<ObjectRef> level{frame};
    std::size_t visited = 0;
    for (int depth = 0; depth < kDocumentSearchDepth && !level.empty() && visited < kMenuBarSearchNodes; ++depth) {
        std::vector<ObjectRef> next;
        for (auto& l : backend_->children(level)) {
            if (l.error != AXError::Success) continue;
            if (l.children.size() > kChildrenSearchedPerNode) l.children.resize(kChildrenSearchedPerNode);
            for (auto& child : l.children) next.push_back(std::move(child));
        }
        if (visited + next.size() > kMenuBarSearchNodes) next.resize(kMenuBarSearchNodes - visited);
        visited += next.size();
        const auto described = backend_->describe(next, false);
        std::vector<ObjectRef> deeper;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (described[i].error != AXError::Success) continue;
            const std::uint32_t role = described[i].node.role;
            if (role == 95 || role == 82) {  // document web, document frame
                // Firefox hides the bar as the keyboard leaves something: the window first, so
                // that a page that had it loses it too.
                backend_->grabFocus(frame);
                backend_->grabFocus(next[i]);
                return;
            }
            if (role != atspiRole::kMenuBar && described[i].node.childCount > 0) deeper.push_back(next[i]);
        }
        level = std::move(deeper);
    }
}

AXResult AtspiAccessibility::children(const AtspiElement& element) {
    if (element.facet() == Facet::Unfilled) return {AXError::Success, AXList{}};
    if (element.facet() == Facet::VirtualMenu) {
        AXResult r = readChildren(element.object(), Placement::InMenu);
        const AXList* list = r.ok() ? r.value.get<AXList>() : nullptr;
        // A menu that has no entries until it opens.
        if (list && list->empty()) return fillByOpening(element.object());
        return r;
    }
    // A submenu met as an entry of a menu holds its virtual menu whatever its name and states:
    // while its application is known to be there, the role known from an earlier read decides
    // without a request, as an object keeps its role. What it holds is read afresh.
    if (element.placement() == Placement::InMenu && knownSubmenu(element.object()) &&
        backend_->knownAlive(element.object().bus))
        return {AXError::Success, AXList{AtspiElement::make(element.object(), Facet::VirtualMenu, Placement::InItem)}};
    NodeInfo node;
    if (AXError e = nodeOf(element, node); e != AXError::Success) return {e, {}};
    const Presentation p = MenuShape::present(node, element.facet(), element.placement());
    if (p.holdsVirtualMenu)
        return {AXError::Success, AXList{AtspiElement::make(element.object(), Facet::VirtualMenu, Placement::InItem)}};
    // Qt's submenu without entries: filled when it opens (aboutToShow).
    if (node.childCount <= 0 && p.role == ax::kRoleMenu)
        return {AXError::Success, AXList{AtspiElement::make(element.object(), Facet::Unfilled, Placement::InMenu)}};
    if (node.childCount <= 0) return {AXError::Success, AXList{}};
    return readChildren(element.object(), MenuShape::placementOfChildren(p));
}

bool AtspiAccessibility::knownSubmenu(const ObjectRef& object) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(object);
    return it != known_.end() &&
           (it->second.role == atspiRole::kMenu || it->second.role == atspiRole::kPopupMenu);
}

AXResult AtspiAccessibility::searchMenuBar(const ObjectRef& frame) {
    std::vector<ObjectRef> level{frame};
    std::size_t visited = 0;
    std::optional<ObjectRef> offScreen;
    // A part of the window that could not be asked may hold the menu bar: not found is then
    // no answer, not "no menu bar".
    AXError unasked = AXError::NoValue;
    auto note = [&](AXError error) {
        if (error == AXError::CannotComplete) unasked = error;
    };
    for (int depth = 0; depth < kMenuBarSearchDepth && !level.empty(); ++depth) {
        auto lists = backend_->children(level);
        // A window that is gone: its application went away.
        if (depth == 0 && lists[0].error == AXError::InvalidElement) return {AXError::InvalidElement, {}};
        std::vector<ObjectRef> next;
        for (auto& l : lists) {
            note(l.error);
            if (l.error != AXError::Success) continue;
            if (l.children.size() > kChildrenSearchedPerNode) l.children.resize(kChildrenSearchedPerNode);
            for (auto& child : l.children) next.push_back(std::move(child));
        }
        if (next.empty()) break;
        if (visited + next.size() > kMenuBarSearchNodes) next.resize(kMenuBarSearchNodes - std::min(visited, kMenuBarSearchNodes));
        visited += next.size();
        auto described = backend_->describe(next, false);
        // Tree order within the shallowest level that has a menu bar on screen. A menu bar
        // that takes no room is none the window shows (LibreOffice keeps one such above the
        // one it shows): it serves only where no other is found.
        std::vector<ObjectRef> deeper;
        for (std::size_t i = 0; i < next.size(); ++i) {
            note(described[i].error);
            if (described[i].error != AXError::Success) continue;
            const NodeInfo& node = described[i].node;
            if (node.role == atspiRole::kMenuBar) {
                keep(next[i], node);
                // Only GTK's applications are known to keep a menu bar that takes no room (a Qt
                // window holds at most one): the others' first is taken without its place.
                if (toolkitOf(next[i].bus) == "Qt") return {AXError::Success, AtspiElement::make(next[i])};
                Rect r;
                const bool flat = backend_->extents(next[i], r) == AXError::Success && (r.width <= 0 || r.height <= 0);
                if (!flat) return {AXError::Success, AtspiElement::make(next[i])};
                if (!offScreen) offScreen = next[i];
                continue;
            }
            if (searchesInside(node)) deeper.push_back(next[i]);
        }
        if (visited >= kMenuBarSearchNodes) break;
        level = std::move(deeper);
    }
    if (offScreen) return {AXError::Success, AtspiElement::make(*offScreen)};
    return {unasked, {}};
}

void AtspiAccessibility::activeWindowFirst(const ObjectRef& application, const std::vector<ObjectRef>& frames,
                                           const std::vector<AtspiBackend::Described>& described,
                                           std::vector<std::pair<int, std::size_t>>& order) {
    // Frames asked where they are, at most: an application with more windows keeps its order.
    constexpr std::size_t kFramesCompared = 16;
    const auto window = activeWindow();
    WindowFrameSource frameSource;
    long pid = 0;
    {
        std::lock_guard lock(mutex_);
        frameSource = windowFrame_;
        if (auto it = apps_.find(application.bus); it != apps_.end()) pid = it->second.processIdentifier;
    }
    if (!window || pid <= 0 || window->processIdentifier != pid) return;
    // Where the bus itself told which frame is in front, that frame is the window.
    if (!window->frame.path.empty()) {
        if (window->frame.bus != application.bus) return;
        for (auto& [rank, i] : order)
            if (!(frames[i] == window->frame)) rank += 9;
        return;
    }
    if (!frameSource) return;
    const auto frame = frameSource(window->window);
    if (!frame) return;
    // The ACTIVE state alone does not tell: while another program holds the keyboard (as the
    // pop-up does) no frame has it. A frame covers the window with or without the window
    // manager's decorations, as the toolkit counts it; a title may be shared by two windows
    // and a place by two maximised ones, so both count, and ACTIVE settles a tie.
    auto near = [](double a, int b) { return a >= b - 2 && a <= b + 2; };
    auto covers = [&](const Rect& r, int left, int right, int top, int bottom) {
        return near(r.x, frame->x - left) && near(r.y, frame->y - top) &&
               near(r.width, frame->width + left + right) && near(r.height, frame->height + top + bottom);
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto& [rank, i] = order[k];
        if (k >= kFramesCompared) {
            rank += 9;
            continue;
        }
        const NodeInfo& node = described[i].node;
        Rect r;
        const bool placed = backend_->extents(frames[i], r) == AXError::Success &&
                            (covers(r, frame->left, frame->right, frame->top, frame->bottom) || covers(r, 0, 0, 0, 0));
        const bool titled = !frame->title.empty() && node.name == frame->title;
        // Lower ranks come first; the old rank (active, showing, other) breaks ties.
        rank += (placed ? 0 : 6) + (titled ? 0 : 3);
    }
}

std::optional<AXResult> AtspiAccessibility::menuBarFromCache(const ObjectRef& application) {
    auto cache = std::make_shared<AtspiBackend::ObjectCache>(backend_->cachedObjects(application));
    if (cache->error == AXError::CannotComplete || cache->error == AXError::InvalidElement)
        return AXResult{cache->error, {}};
    if (cache->error != AXError::Success) return std::nullopt;
    // Within a marked read, the menus below the bar come out of this same account, however the
    // bar is found: it is read once per read.
    if (const std::uint64_t scope = MenuReadScope::current()) {
        std::lock_guard lock(mutex_);
        ThreadRead& read = threadRead(scope);
        if (!read.treeRead) read.cache = cache;
    }
    std::unordered_map<ObjectRef, const AtspiBackend::CachedObject*, ObjectRefHash> byRef;
    std::unordered_map<ObjectRef, std::vector<const AtspiBackend::CachedObject*>, ObjectRefHash> below;
    for (const auto& o : cache->objects) {
        byRef[o.object] = &o;
        below[o.parent].push_back(&o);
    }
    auto factsOf = [&](const AtspiBackend::CachedObject& o) {
        NodeInfo node;
        node.role = o.role;
        node.name = o.name;
        node.states = o.states;
        auto children = below.find(o.object);
        node.childCount = children == below.end() ? 0 : static_cast<std::int32_t>(children->second.size());
        return node;
    };
    std::vector<ObjectRef> windows = cache->windows;
    if (windows.empty()) return AXResult{AXError::NoValue, {}};
    if (windows.size() > kChildrenSearchedPerNode) windows.resize(kChildrenSearchedPerNode);
    std::vector<AtspiBackend::Described> described(windows.size());
    std::vector<std::pair<int, std::size_t>> order;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto it = byRef.find(windows[i]);
        // A window the cache does not tell: the windows are searched on the bus.
        if (it == byRef.end()) return std::nullopt;
        described[i] = {AXError::Success, factsOf(*it->second)};
        const NodeInfo& n = described[i].node;
        order.emplace_back(n.hasState(atspiState::kActive) ? 0 : n.hasState(atspiState::kShowing) ? 1 : 2, i);
    }
    if (order.size() > 1) activeWindowFirst(application, windows, described, order);
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& [rank, i] : order) {
        // The menu bars the search down the window would meet, shallowest first.
        std::vector<const AtspiBackend::CachedObject*> bars;
        std::vector<ObjectRef> level{windows[i]};
        for (int depth = 0; depth < kMenuBarSearchDepth && !level.empty(); ++depth) {
            std::vector<ObjectRef> deeper;
            for (const auto& parent : level) {
                auto children = below.find(parent);
                if (children == below.end()) continue;
                for (const auto* child : children->second) {
                    const NodeInfo node = factsOf(*child);
                    if (node.role == atspiRole::kMenuBar) bars.push_back(child);
                    else if (searchesInside(node)) deeper.push_back(child->object);
                }
            }
            level = std::move(deeper);
        }
        if (bars.empty()) continue;
        // A menu bar that takes no room is none the window shows; the one it shows may not be in
        // the account yet (LibreOffice, as it starts), and the search down the window finds it.
        const AtspiBackend::CachedObject* chosen = nullptr;
        for (const auto* bar : bars) {
            Rect r;
            const AXError e = backend_->extents(bar->object, r);
            if (e == AXError::CannotComplete || e == AXError::InvalidElement) return AXResult{e, {}};
            if (e != AXError::Success || (r.width > 0 && r.height > 0)) {
                chosen = bar;
                break;
            }
        }
        if (!chosen) return std::nullopt;
        const ObjectRef bar = chosen->object;
        keep(bar, factsOf(*chosen));
        std::lock_guard lock(mutex_);
        if (menuBarFrames_.size() > kMetWindows) menuBarFrames_.clear();
        menuBarFrames_[bar] = windows[i];
        return AXResult{AXError::Success, AtspiElement::make(bar)};
    }
    // Nothing in the cache: it may not hold every object yet.
    return std::nullopt;
}

bool AtspiAccessibility::isApplicationRoot(const ObjectRef& object) {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(object.bus);
    return it != apps_.end() && it->second.rootPath == object.path;
}

AtspiAccessibility::ThreadRead& AtspiAccessibility::threadRead(std::uint64_t scope) {
    if (threadReads_.size() > 64) threadReads_.clear();
    ThreadRead& read = threadReads_[std::this_thread::get_id()];
    if (read.scope != scope) {
        read = ThreadRead{};
        read.scope = scope;
        read.began = std::chrono::steady_clock::now();
    }
    return read;
}

void AtspiAccessibility::beginMarkedRead() {
    if (const std::uint64_t scope = MenuReadScope::current()) {
        std::lock_guard lock(mutex_);
        threadRead(scope);
    }
}

void AtspiAccessibility::prepareModel(const GtkMenuModel::Paths& paths) {
    // A marked read begins at the latest here: what the model's reading asks from now on is as
    // fresh as the read.
    beginMarkedRead();
    menuModel_->prepare(paths, std::chrono::milliseconds(kRequestTimeoutMs));
}

AXResult AtspiAccessibility::menuBar(const ObjectRef& application) {
    // The window's menu model is read meanwhile, so that its check marks are at hand when the
    // menus are.
    if (const auto paths = modelPaths(application)) prepareModel(*paths);
    else beginMarkedRead();
    // GTK's bridge tells every object at once: the menu bar is found in one round, not level
    // by level.
    if (auto found = menuBarFromCache(application)) return *found;
    auto c = backend_->children({application});
    if (c[0].error != AXError::Success) return {c[0].error, {}};
    std::vector<ObjectRef>& windows = c[0].children;
    if (windows.empty()) return {AXError::NoValue, {}};
    if (windows.size() > kChildrenSearchedPerNode) windows.resize(kChildrenSearchedPerNode);
    // The active window first, then the shown ones, then the rest, each in the application's order;
    // a single window is searched without a word about it.
    std::vector<std::pair<int, std::size_t>> order;
    std::vector<AtspiBackend::Described> described;
    if (windows.size() == 1) order.emplace_back(0, 0);
    else described = backend_->describe(windows, false);
    for (std::size_t i = 0; i < described.size(); ++i) {
        if (described[i].error == AXError::InvalidElement || described[i].error == AXError::CannotComplete)
            return {described[i].error, {}};
        if (described[i].error != AXError::Success) continue;
        const NodeInfo& n = described[i].node;
        const int rank = n.hasState(atspiState::kActive) ? 0 : n.hasState(atspiState::kShowing) ? 1 : 2;
        order.emplace_back(rank, i);
    }
    if (order.size() > 1) activeWindowFirst(application, windows, described, order);
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& [rank, i] : order) {
        AXResult found = searchMenuBar(windows[i]);
        if (const ElementRef* e = found.ok() ? found.value.get<ElementRef>() : nullptr) {
            std::lock_guard lock(mutex_);
            if (menuBarFrames_.size() > kMetWindows) menuBarFrames_.clear();
            if (const AtspiElement* bar = atspi(*e)) menuBarFrames_[bar->object()] = windows[i];
        }
        if (found.ok() || found.error == AXError::CannotComplete || found.error == AXError::InvalidElement)
            return found;
    }
    return {AXError::NoValue, {}};
}

AXResult AtspiAccessibility::copyAttributeValue(const ElementRef& element, const std::string& attribute) {
    const AtspiElement* e = atspi(element);
    if (!e) return {AXError::IllegalArgument, {}};
    if (e->isSystemWide()) {
        if (attribute == ax::kRole) return {AXError::Success, std::string("AXSystemWide")};
        if (attribute != ax::kFocusedApplication) return {AXError::AttributeUnsupported, {}};
        if (!backend_->connect()) return {AXError::CannotComplete, {}};
        auto app = focusedApplication();
        if (!app) return {AXError::NoValue, {}};
        return {AXError::Success, app->element};
    }
    if (attribute == ax::kChildren) return children(*e);
    if (e->facet() == Facet::VirtualMenu)
        return MenuShape::attribute(NodeInfo{}, Facet::VirtualMenu, e->placement(), attribute);
    if (e->facet() == Facet::Unfilled) {
        NodeInfo text;
        text.name = unfilledText(e->object());
        return MenuShape::attribute(text, Facet::Unfilled, e->placement(), attribute);
    }
    if (attribute == ax::kMenuItemPrimaryUIElement) return {AXError::AttributeUnsupported, {}};
    // An application's root, as the registry named it, is an application: nothing to ask.
    if (attribute == ax::kMenuBar && isApplicationRoot(e->object())) return noteMenuBar(menuBar(e->object()));

    NodeInfo node;
    if (attribute == ax::kEnabled || attribute == ax::kMenuItemMarkChar) {
        if (AXError error = freshStatesOf(*e, node); error != AXError::Success) return {error, {}};
        if (attribute == ax::kEnabled)
            if (auto usable = heldStates_.usable(e->object(), std::chrono::milliseconds(kRequestTimeoutMs)))
                node.states = *usable ? node.states | kUsableStates : node.states & ~kUsableStates;
        return MenuShape::attribute(node, e->facet(), e->placement(), attribute);
    }
    if (AXError error = nodeOf(*e, node); error != AXError::Success) return {error, {}};
    if (attribute == ax::kMenuBar) {
        if (node.role != atspiRole::kApplication) return {AXError::AttributeUnsupported, {}};
        return noteMenuBar(menuBar(e->object()));
    }
    if (attribute == ax::kSize) {
        const auto names = MenuShape::attributeNames(node, e->facet(), e->placement());
        if (std::find(names.begin(), names.end(), ax::kSize) == names.end())
            return {AXError::AttributeUnsupported, {}};
        Rect rect;
        AXError error = backend_->extents(e->object(), rect);
        if (error != AXError::Success) return {error, {}};
        return {AXError::Success, Size{rect.width, rect.height}};
    }
    return MenuShape::attribute(node, e->facet(), e->placement(), attribute);
}

AXResult AtspiAccessibility::noteMenuBar(AXResult found) {
    const ElementRef* bar = found.ok() ? found.value.get<ElementRef>() : nullptr;
    if (bar && atspi(*bar) && std::this_thread::get_id() == home_) {
        std::lock_guard lock(mutex_);
        frontMenuBar_ = atspi(*bar)->object();
    }
    return found;
}

void AtspiAccessibility::holdStates() {
    const auto window = activeWindow();
    std::optional<ObjectRef> bar;
    {
        std::lock_guard lock(mutex_);
        auto app = frontMenuBar_ ? apps_.find(frontMenuBar_->bus) : apps_.end();
        if (app != apps_.end() && window && app->second.processIdentifier == window->processIdentifier)
            bar = frontMenuBar_;
    }
    if (bar) heldStates_.take(*bar);
    else heldStates_.drop();
}

void AtspiAccessibility::releaseStates() { heldStates_.drop(); }

AXError AtspiAccessibility::copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) {
    const AtspiElement* e = atspi(element);
    if (!e) return AXError::IllegalArgument;
    if (e->isSystemWide()) {
        names = {ax::kRole, ax::kFocusedApplication};
        return AXError::Success;
    }
    if (e->facet() == Facet::VirtualMenu || e->facet() == Facet::Unfilled) {
        names = MenuShape::attributeNames(NodeInfo{}, e->facet(), e->placement());
        return AXError::Success;
    }
    NodeInfo node;
    if (AXError error = nodeOf(*e, node); error != AXError::Success) return error;
    names = MenuShape::attributeNames(node, e->facet(), e->placement());
    return AXError::Success;
}

AXError AtspiAccessibility::performAction(const ElementRef& element, const std::string& action) {
    const AtspiElement* e = atspi(element);
    if (!e) return AXError::IllegalArgument;
    if (action != ax::kPressAction || e->isSystemWide() || e->facet() != Facet::Object)
        return AXError::ActionUnsupported;
    const AXError result = backend_->press(e->object());
    // The press changes the application's state: nothing read before it may serve after it.
    forgetSnapshots();
    return result;
}

bool AtspiAccessibility::apiEnabled() { return backend_->accessibilityEnabled(); }

bool AtspiAccessibility::isProcessTrusted() { return backend_->registryAnswers(); }

}  // namespace tarnlow::lnx
