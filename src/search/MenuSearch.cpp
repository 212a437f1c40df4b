/*
 * Turns typed text into menu items, and a chosen item back into a history record. Arrivals from
 * the collector go into this search's own matcher; resultsFor() ranks them with the earlier
 * choices and keeps the entry behind each item, where chose() looks it up. The collector is shared
 * by reference, so one search must end before the next starts: the destructor stops whatever is
 * being collected.
 */
#include "search/MenuSearch.h"

#include "platform/MenuItem.h"
#include "search/MenuCollector.h"
#include "search/SearchHistory.h"

namespace tarnlow {

MenuSearch::MenuSearch(MenuCollector& collector, SearchHistory& history, std::string application,
                       std::string pathSeparator)
    : collector_(collector), history_(history), application_(std::move(application)),
      separator_(std::move(pathSeparator)) {
    // If the collection ends between these two calls, reading_ stays true and the next
    // takeArrivals() reports the end.
    reading_ = collector_.reading();
    collector_.takeArrivals(matcher_);
}

MenuSearch::~MenuSearch() { collector_.stop(); }

bool MenuSearch::takeArrivals() {
    // Read before the arrivals: a collection that ends meanwhile is seen ended at the next call.
    const bool reading = collector_.reading();
    const bool arrived = collector_.takeArrivals(matcher_);
    // An end without new entries is a change too, because reading() now answers differently.
    const bool ended = reading_ && !reading;
    reading_ = reading;
    return arrived || ended;
}

bool MenuSearch::reading() const { return reading_; }

std::vector<SearchMatcher::Result> MenuSearch::ranked(std::string_view typed) {
    // chose() cuts at the same length, so a choice made for a longer text is found again.
    typed = typed.substr(0, kMaxTypedBytes);
    return matcher_.rank(typed, history_.chosen(application_, typed));
}

std::vector<std::shared_ptr<MenuItem>> MenuSearch::resultsFor(std::string_view typed) {
    shown_.clear();
    std::vector<std::shared_ptr<MenuItem>> items;
    for (const auto& result : ranked(typed)) {
        if (items.size() == kMaxResults) break;
        const SearchEntry& e = *result.entry;
        std::string title;
        for (const auto& part : e.path) title += part + separator_;
        title += e.title;
        auto item = MenuItem::create(title, e.item ? e.item->action() : std::string(), e.keyEquivalent);
        item->setState(e.state);
        item->setToggle(e.toggle);
        item->setEnabled(e.enabled);
        item->setKeyEquivalentModifierMask(e.modifierMask);
        if (e.item) item->setTarget(e.item->target());
        // A copy, because result.entry points into the matcher, where later arrivals replace a
        // group's entries.
        shown_.emplace(item.get(), e);
        items.push_back(std::move(item));
    }
    return items;
}

void MenuSearch::chose(const MenuItem& result, std::string_view typed) {
    auto it = shown_.find(&result);
    if (it == shown_.end()) return;
    std::vector<std::string> path = it->second.path;
    path.push_back(it->second.title);
    history_.record(application_, typed.substr(0, kMaxTypedBytes), std::move(path));
}

}  // namespace tarnlow
