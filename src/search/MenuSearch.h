#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/PopUpSearch.h"
#include "search/SearchMatcher.h"

namespace tarnlow {

class MenuCollector;
class SearchHistory;

// One search in the open pop-up over the commands its collector gathers; ends the collection
// when it ends.
class MenuSearch : public PopUpSearch {
public:
    // The pop-up shows no more results than this.
    static constexpr std::size_t kMaxResults = 50;
    // Typed text beyond this length is not searched for.
    static constexpr std::size_t kMaxTypedBytes = 256;

    MenuSearch(MenuCollector& collector, SearchHistory& history, std::string application,
               std::string pathSeparator);
    ~MenuSearch() override;

    std::vector<std::shared_ptr<MenuItem>> resultsFor(std::string_view typed) override;
    bool takeArrivals() override;
    bool reading() const override;
    void chose(const MenuItem& result, std::string_view typed) override;

    // The commands at hand so far.
    std::size_t entryCount() const { return matcher_.size(); }
    // Every matching entry, ranked (the dump tool prints them all).
    std::vector<SearchMatcher::Result> ranked(std::string_view typed);

private:
    MenuCollector& collector_;
    SearchHistory& history_;
    std::string application_;
    std::string separator_;
    SearchMatcher matcher_;
    bool reading_ = true;  // as last taken
    // The entries behind the last results.
    std::unordered_map<const MenuItem*, SearchEntry> shown_;
};

}  // namespace tarnlow
