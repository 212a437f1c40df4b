#include "search/MenuCollector.h"

#include <algorithm>

#include "mirror/AppAccessibility.h"
#include "mirror/ProxyMenuItem.h"
#include "mirror/WatchedAccessibility.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/MenuReadScope.h"
#include "platform/MenuItem.h"
#include "search/SearchMatcher.h"

namespace tarnlow {

namespace {

const ElementRef* nodeElement(const MenuItem& item) {
    auto node = std::dynamic_pointer_cast<ProxyMenuItem>(item.target());
    return node ? &node->itemAXUIElementRef() : nullptr;
}

SearchEntry entryOf(const std::shared_ptr<MenuItem>& item, const std::vector<std::string>& path,
                    std::uint64_t order) {
    SearchEntry e;
    e.path = path;
    e.title = item->title();
    e.enabled = item->isEnabled();
    e.state = item->state();
    e.toggle = item->isToggle();
    e.keyEquivalent = item->keyEquivalent();
    e.modifierMask = item->keyEquivalentModifierMask();
    e.item = item;
    e.order = order;
    return e;
}

// The most items the search reads of one menu bar: ten full reads of the pop-up's, so that a
// large application is searched to its end and a strange one still ends.
constexpr std::size_t kMaxCollected = 10 * AppAccessibility::kMaxElementsPerRead;
// The commands of a top-level menu still being read that are shown before it is read whole.
constexpr std::size_t kFirstArrival = 64;

std::uint64_t orderOf(std::size_t topIndex, std::size_t sequence) {
    return (static_cast<std::uint64_t>(topIndex) << 32) | static_cast<std::uint32_t>(sequence);
}

// The commands of a menu already in hand, and of its submenus that hold items; no request.
void walkModel(const Menu& menu, std::vector<std::string>& path, std::size_t topIndex,
               std::vector<SearchEntry>& out, int depth) {
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem() || out.size() >= AppAccessibility::kMaxElementsPerRead) continue;
        if (item->hasSubmenu()) {
            if (depth >= AppAccessibility::kMaxNestingDepth) continue;
            path.push_back(item->title());
            walkModel(*item->submenu(), path, topIndex, out, depth + 1);
            path.pop_back();
        } else if (item->target()) {
            out.push_back(entryOf(item, path, orderOf(topIndex, out.size())));
        }
    }
}

}  // namespace

struct MenuCollector::Walk {
    MenuCollector* owner = nullptr;  // whose search the commands are delivered to; none ahead of one
    std::size_t limit = kMaxCollected;
    std::uint64_t generation = 0;
    std::size_t topIndex = 0;
    bool inHand = false;             // the top-level menu's commands arrived at once
    std::size_t delivered = 0;       // of its commands read so far
    std::vector<std::string> path;
    std::vector<ElementRef> elements;
    std::vector<SearchEntry> entries;
    std::size_t items = 0;  // items of the whole menu bar read so far
    bool cut = false;       // stopped early: time, size or no answer
    std::string application;
    std::size_t menus = 0;      // top-level menus to read
    std::size_t menusRead = 0;  // of them, read whole
    std::chrono::steady_clock::time_point started;
    bool toldLong = false;
};

MenuCollector::MenuCollector(AppAccessibility& mirror, Log& log)
    : mirror_(mirror), log_(log), kept_(std::make_shared<KeptCommands>()) {}

MenuCollector::~MenuCollector() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
    }
    wake_.notify_all();
    idle_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MenuCollector::start(const Menu& root, std::function<void()> arrived) {
    stop();
    std::vector<TopMenu> menus;
    std::vector<Group> atOnce;
    const std::uint64_t conversion = mirror_.conversion();
    std::size_t index = 0;
    for (const auto& item : root.items()) {
        const std::size_t topIndex = index++;
        if (item->isSeparatorItem()) continue;
        // Tarnlow's own menu is no command of the application: it has no action node.
        const ElementRef* element = nodeElement(*item);
        if (!element) continue;
        Group group{topIndex, {}};
        std::vector<std::string> path;
        if (!item->hasSubmenu()) {
            group.entries.push_back(entryOf(item, path, orderOf(topIndex, 0)));
            atOnce.push_back(std::move(group));
            continue;
        }
        path.push_back(item->title());
        if (kept_->copy(*element, item->title(), group.entries, conversion)) {
            for (std::size_t i = 0; i < group.entries.size(); ++i) group.entries[i].order = orderOf(topIndex, i);
        } else if (item->submenu()->numberOfItems() > 0) {
            walkModel(*item->submenu(), path, topIndex, group.entries, 1);
        } else {
            auto cached = Menu::create(item->title());
            if (mirror_.copyCachedMenu(item->title(), *cached))
                walkModel(*cached, path, topIndex, group.entries, 1);
        }
        const bool inHand = !group.entries.empty();
        if (inHand) atOnce.push_back(std::move(group));
        menus.push_back({topIndex, item->title(), *element, inHand});
    }
    {
        std::lock_guard calls(callMutex_);
        arrived_ = std::move(arrived);
    }
    const std::string application = mirror_.focusedAppName().value_or(std::string());
    std::lock_guard lock(mutex_);
    arrivals_ = std::move(atOnce);
    pending_ = std::move(menus);
    pendingApplication_ = application.empty() ? std::string("The application") : application;
    hasJob_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void MenuCollector::stop() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        hasJob_ = false;
        pending_.clear();
        arrivals_.clear();
    }
    idle_.notify_all();
    std::lock_guard calls(callMutex_);
    arrived_ = nullptr;
}

bool MenuCollector::takeArrivals(SearchMatcher& matcher) {
    std::vector<Group> groups;
    {
        std::lock_guard lock(mutex_);
        groups.swap(arrivals_);
    }
    for (auto& group : groups) matcher.setGroup(group.index, std::move(group.entries));
    return !groups.empty();
}

void MenuCollector::waitUntilRead() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (!hasJob_ && !busy_); });
}

bool MenuCollector::reading() const {
    std::lock_guard lock(mutex_);
    return hasJob_ || busy_;
}

bool MenuCollector::current(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_ && !stopping_;
}

void MenuCollector::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || hasJob_; });
        if (stopping_) break;
        std::vector<TopMenu> menus = std::move(pending_);
        pending_.clear();
        const std::string application = pendingApplication_;
        hasJob_ = false;
        busy_ = true;
        const std::uint64_t generation = generation_;
        lock.unlock();
        read(generation, menus, application);
        lock.lock();
        busy_ = false;
        if (!hasJob_) {
            idle_.notify_all();
            // Its end is news too: a search that found nothing stops saying it still reads.
            lock.unlock();
            announce(generation);
            lock.lock();
        }
    }
    busy_ = false;
    idle_.notify_all();
}

void MenuCollector::read(std::uint64_t generation, const std::vector<TopMenu>& menus,
                         const std::string& application) {
    // One watch for the whole menu bar: after one request that got no answer, the rest fail at
    // once.
    WatchedAccessibility::Scope watch;
    Walk walk;
    walk.owner = this;
    walk.generation = generation;
    walk.application = application;
    walk.menus = menus.size();
    walk.started = std::chrono::steady_clock::now();
    // True when read whole.
    auto readMenu = [&](const TopMenu& menu) {
        walk.topIndex = menu.index;
        walk.path = {menu.title};
        walk.elements = {menu.element};
        walk.entries.clear();
        walk.inHand = menu.inHand;
        walk.delivered = 0;
        const std::uint64_t conversion = mirror_.conversion();
        const long lostBefore = watch.lost();
        readLevel(mirror_, walk, menu.element, menu.title, 1);
        if (watch.unanswered() > 0) walk.cut = true;
        const bool complete = !walk.cut && watch.lost() == lostBefore;
        if (complete) {
            kept_->keep(menu.element, menu.title, walk.entries, conversion);
            ++walk.menusRead;
        }
        if (complete || !menu.inHand) deliver(generation, {menu.index, std::move(walk.entries)});
        noteProgress(walk);
        return complete;
    };
    // Where the others are at hand, the first menu that is not is read before the whole bar's
    // read, on its own as an opening reads it: its commands do not wait for the whole tree.
    const auto notInHand = [](const TopMenu& m) { return !m.inHand; };
    auto first = std::find_if(menus.begin(), menus.end(), notInHand);
    if (first != menus.end() && std::any_of(menus.begin(), menus.end(), [](const TopMenu& m) { return m.inHand; })) {
        if (!readMenu(*first)) first = menus.end();
    } else {
        first = menus.end();
    }
    MenuReadScope scope;
    for (auto menu = menus.begin(); menu != menus.end(); ++menu) {
        if (walk.cut || !current(generation)) break;
        if (menu != first) readMenu(*menu);
    }
    if (!current(generation)) return;
    if (watch.unanswered() > 0)
        log_.log(application + " did not answer in time; the search shows the commands read so far.");
    else if (walk.cut)
        log_.log("The menu bar is too large or too slow to read in full; the search shows the commands read so far.");
}

bool MenuCollector::going(const Walk& walk) {
    return !walk.cut && !WatchedAccessibility::abandoned() && (!walk.owner || walk.owner->current(walk.generation));
}

void MenuCollector::readLevel(AppAccessibility& mirror, Walk& walk, const ElementRef& element,
                              const std::string& title, int depth) {
    if (walk.cut) return;
    auto menu = Menu::create(title);
    mirror.processSubAXMenuAsNSMenu(element, *menu);
    mirror.removeDuplicateMenuItems(*menu);
    // A large menu's commands show as they come, each time twice as many as last shown.
    if (walk.owner && !walk.inHand &&
        walk.entries.size() >= std::max<std::size_t>(kFirstArrival, 2 * walk.delivered) &&
        walk.owner->current(walk.generation)) {
        walk.delivered = walk.entries.size();
        walk.owner->deliver(walk.generation, {walk.topIndex, walk.entries});
    }
    walkItems(mirror, walk, *menu, depth);
    if (walk.owner) walk.owner->noteProgress(walk);
}

void MenuCollector::walkItems(AppAccessibility& mirror, Walk& walk, const Menu& menu, int depth) {
    for (const auto& item : menu.items()) {
        if (!going(walk)) return;
        if (++walk.items > walk.limit) {
            walk.cut = true;
            return;
        }
        if (item->isSeparatorItem()) continue;
        if (!item->hasSubmenu()) {
            walk.entries.push_back(entryOf(item, walk.path, orderOf(walk.topIndex, walk.entries.size())));
            continue;
        }
        const ElementRef* child = nodeElement(*item);
        // A submenu met again on its own path would be read without end.
        if (!child || depth >= AppAccessibility::kMaxNestingDepth ||
            std::find(walk.elements.begin(), walk.elements.end(), *child) != walk.elements.end())
            continue;
        walk.path.push_back(item->title());
        walk.elements.push_back(*child);
        readLevel(mirror, walk, *child, item->title(), depth + 1);
        walk.elements.pop_back();
        walk.path.pop_back();
    }
}

bool MenuCollector::keepReadAhead(AppAccessibility& mirror, KeptCommands& kept, const ElementRef& element,
                                  const Menu& content, std::uint64_t conversion) {
    WatchedAccessibility::Scope watch;
    Walk walk;
    walk.limit = AppAccessibility::kMaxElementsPerRead;
    walk.path = {content.title()};
    walk.elements = {element};
    walkItems(mirror, walk, content, 1);
    if (!walk.cut && watch.lost() == 0) kept.keep(element, content.title(), std::move(walk.entries), conversion);
    return watch.unanswered() == 0;
}

void MenuCollector::deliver(std::uint64_t generation, Group group) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        arrivals_.push_back(std::move(group));
    }
    announce(generation);
}

void MenuCollector::announce(std::uint64_t generation) {
    std::lock_guard calls(callMutex_);
    if (arrived_ && current(generation)) arrived_();
}

void MenuCollector::noteProgress(Walk& walk) {
    if (walk.toldLong || std::chrono::steady_clock::now() - walk.started < longRead_ || !current(walk.generation))
        return;
    walk.toldLong = true;
    log_.log(walk.application + "'s menus take long to search: " + std::to_string(walk.menusRead) +
             " of " + std::to_string(walk.menus) + " menus and " + std::to_string(walk.items) +
             " items read so far.");
}

}  // namespace tarnlow
