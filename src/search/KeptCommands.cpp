/*
 * Bounds the cache by its total of commands, not of menus: commands_ follows each insertion and
 * removal. uses_ is a counter that stamps an entry when it is kept or copied out, so the smallest
 * stamp marks the entry to evict first.
 */
#include "search/KeptCommands.h"

#include <algorithm>

namespace tarnlow {

void KeptCommands::keep(const ElementRef& menu, const std::string& title, std::vector<SearchEntry> commands,
                        std::uint64_t conversion) {
    std::lock_guard lock(mutex_);
    if (auto old = menus_.find(menu); old != menus_.end()) {
        commands_ -= old->second.commands.size();
        menus_.erase(old);
    }
    // A menu too large for the whole cache evicts no others, but its older entry is already gone.
    if (commands.size() > kMaxCommands) return;
    while (!menus_.empty() && commands_ + commands.size() > kMaxCommands) {
        auto oldest = std::min_element(menus_.begin(), menus_.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        commands_ -= oldest->second.commands.size();
        menus_.erase(oldest);
    }
    // Counted before the vector is moved from.
    commands_ += commands.size();
    menus_.emplace(menu, Kept{title, std::move(commands), conversion, ++uses_});
}

bool KeptCommands::copy(const ElementRef& menu, const std::string& title, std::vector<SearchEntry>& into,
                        std::uint64_t conversion) {
    std::lock_guard lock(mutex_);
    auto kept = menus_.find(menu);
    if (kept == menus_.end()) return false;
    if (kept->second.conversion != conversion) {
        commands_ -= kept->second.commands.size();
        menus_.erase(kept);
        return false;
    }
    // A different title leaves the entry and its stamp untouched.
    if (kept->second.title != title) return false;
    kept->second.used = ++uses_;
    into = kept->second.commands;
    return true;
}

std::size_t KeptCommands::size() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

}  // namespace tarnlow
