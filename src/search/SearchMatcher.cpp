/*
 * Folds entries once as they arrive and ranks them anew for each typed text. setGroup() stores a
 * top-level menu's entries beside their folded titles and paths; rank() runs match() for each
 * typed word over them, adds up a score and sorts. Results point into the stored groups, so they
 * hold only until setGroup() replaces the group they came from.
 */
#include "search/SearchMatcher.h"

#include <algorithm>
#include <unordered_map>

#include "search/SearchText.h"

namespace tarnlow {

namespace {

bool atWordStart(const std::u32string& text, std::size_t at) {
    return at == 0 || !SearchText::isWordCharacter(text[at - 1]);
}

// Words matched in the title weigh more than all the kinds of match together.
constexpr int kTitleWeight = 64;
// Keeps the title weight decisive: twelve words at the best match, 5 each, add up to 60, still
// below the 64 of one more word in the title.
constexpr std::size_t kMaxScoredWords = 12;

// The separator keeps the parts apart: without it, menu "A" with title "BC" and menu "AB" with
// title "C" would share a key.
std::string pathKey(const std::vector<std::string>& path, const std::string& title) {
    std::string key;
    for (const auto& part : path) key += part + '\x1f';
    return key + title;
}

}  // namespace

SearchMatcher::Match SearchMatcher::match(const std::u32string& word, const std::u32string& text) {
    if (word.empty() || word.size() > text.size()) return Match::None;
    std::size_t at = text.find(word);
    if (at == 0) return Match::Start;
    if (at != std::u32string::npos) {
        // The first occurrence may lie inside a word and a later one start a word: "in" in "print
        // in" is found at 2, then at 6, and counts as WordStart.
        for (std::size_t from = at; from != std::u32string::npos; from = text.find(word, from + 1))
            if (atWordStart(text, from)) return Match::WordStart;
        return Match::Inside;
    }
    // Letters in order count from the start of a word: "py" is not found in "Groovy".
    std::size_t next = 0;
    while ((next = text.find(word[0], next)) != std::u32string::npos && !atWordStart(text, next)) ++next;
    if (next == std::u32string::npos) return Match::None;
    // The remaining letters may stand anywhere, each after the one before. Taking the earliest
    // place each time leaves the most text for the rest, so no retry is needed.
    for (std::size_t i = 1; i < word.size(); ++i) {
        next = text.find(word[i], next + 1);
        if (next == std::u32string::npos) return Match::None;
    }
    // Second pass from the beginning, now with each letter at a word start: "nw" in "new window"
    // finds 0 and 4. If a letter has no such place, the weaker match found above stands.
    next = 0;
    for (char32_t c : word) {
        while ((next = text.find(c, next)) != std::u32string::npos && !atWordStart(text, next)) ++next;
        if (next == std::u32string::npos) return Match::Subsequence;
        ++next;
    }
    return Match::Initials;
}

void SearchMatcher::setGroup(std::size_t group, std::vector<SearchEntry> entries) {
    auto& folded = groups_[group];
    // The old count goes before the new one is added, so replacing a group does not count it
    // twice.
    size_ -= folded.size();
    folded.clear();
    folded.reserve(entries.size());
    for (auto& entry : entries) {
        Folded f;
        f.title = SearchText::fold(entry.title);
        f.path.reserve(entry.path.size());
        for (const auto& part : entry.path) f.path.push_back(SearchText::fold(part));
        // Moved last, since the folding above still reads the title and path.
        f.entry = std::move(entry);
        folded.push_back(std::move(f));
    }
    size_ += folded.size();
}

std::vector<SearchMatcher::Result> SearchMatcher::rank(
    std::string_view typed, const std::vector<std::vector<std::string>>& chosen) const {
    std::vector<Result> results;
    const auto words = SearchText::words(typed);
    if (words.empty()) return results;

    for (const auto& [group, entries] : groups_) {
        (void)group;
        for (const Folded& f : entries) {
            int score = 0;
            bool all = true;
            for (std::size_t w = 0; w < words.size() && all; ++w) {
                const Match inTitle = match(words[w], f.title);
                Match best = inTitle;
                // The menus are tried only when the title fails. For "file new", New Window in the
                // File menu gets 5 for "file" from the path and 5 + 64 for "new" from the title,
                // 74 in all.
                if (inTitle == Match::None)
                    for (const auto& part : f.path) best = std::max(best, match(words[w], part));
                if (best == Match::None) {
                    all = false;
                    break;
                }
                // Further words must still match, but no longer add to the score.
                if (w >= kMaxScoredWords) continue;
                score += static_cast<int>(best);
                if (inTitle != Match::None) score += kTitleWeight;
            }
            if (all) results.push_back({&f.entry, score});
        }
    }

    std::unordered_map<std::string, std::size_t> recency;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i].empty()) continue;
        std::vector<std::string> path(chosen[i].begin(), chosen[i].end() - 1);
        // emplace keeps the first index for a repeated path, which is the most recent choice.
        recency.emplace(pathKey(path, chosen[i].back()), i);
    }
    // Entries not chosen before get chosen.size(), one past the last index, and so sort after all
    // chosen ones.
    auto recent = [&](const SearchEntry& e) {
        if (recency.empty()) return chosen.size();
        auto it = recency.find(pathKey(e.path, e.title));
        return it == recency.end() ? chosen.size() : it->second;
    };
    struct Keyed {
        Result result;
        std::size_t recent;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(results.size());
    for (const auto& r : results) keyed.push_back({r, recent(*r.entry)});
    // Recency is compared before the score, so an earlier choice beats a better textual match, but
    // a disabled entry stays below the enabled ones even if chosen before.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.result.entry->enabled != b.result.entry->enabled) return a.result.entry->enabled;
        if (a.recent != b.recent) return a.recent < b.recent;
        if (a.result.score != b.result.score) return a.result.score > b.result.score;
        return a.result.entry->order < b.result.entry->order;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) results[i] = keyed[i].result;
    return results;
}

}  // namespace tarnlow
