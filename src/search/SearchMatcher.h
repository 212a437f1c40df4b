#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/SearchEntry.h"

namespace tarnlow {

// Finds and ranks the entries that match typed text. Every typed word must match the entry's
// title or one of the menus above it. Ranked, best first: enabled before disabled; entries
// chosen before for the same text, most recent first; more words matched in the title; better
// matches (start of a title, start of a word, inside a word, letters in order from a word's
// start); menu order.
class SearchMatcher {
public:
    // From worst to best. Letters in order begin at the start of a word; when each of them
    // begins a word ("nw" in "New Window") they beat letters in order elsewhere.
    enum class Match { None, Subsequence, Initials, Inside, WordStart, Start };

    struct Result {
        const SearchEntry* entry = nullptr;
        int score = 0;
    };

    // How one folded word matches one folded text.
    static Match match(const std::u32string& word, const std::u32string& text);

    // Replaces the entries of one group (one top-level menu) with these.
    void setGroup(std::size_t group, std::vector<SearchEntry> entries);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The matching entries, ranked. `chosen` lists the paths (menus, then the title) chosen
    // before for this text, most recent first. No words: no results.
    std::vector<Result> rank(std::string_view typed,
                             const std::vector<std::vector<std::string>>& chosen = {}) const;

private:
    struct Folded {
        SearchEntry entry;
        std::u32string title;
        std::vector<std::u32string> path;
    };
    std::map<std::size_t, std::vector<Folded>> groups_;
    std::size_t size_ = 0;
};

}  // namespace tarnlow
