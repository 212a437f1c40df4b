#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/PopUpSearch.h"
#include "search/MenuCollector.h"
#include "search/SearchHistory.h"

namespace tarnlow {

class AppAccessibility;
class Log;
class SearchHistoryStorage;
class UserDefaults;

// Type to search in the mirror's pop-up: while the setting is on, typing in the mirror's root
// menu or its submenus searches the commands of the whole menu bar. Nothing is asked of an
// application for the search before the user types, except in an application the user has
// searched in (in this run, or chosen a result in before): there the submenus below the menus
// the mirror reads ahead are read with them, so that a new window's first search shows them
// at once.
class MenuSearchProvider : public PopUpSearchProvider {
public:
    MenuSearchProvider(AppAccessibility& mirror, const UserDefaults& defaults,
                       SearchHistoryStorage* historyStorage, Log& log);
    ~MenuSearchProvider() override;

    std::unique_ptr<PopUpSearch> beginSearch(const std::shared_ptr<Menu>& menu,
                                             const std::string& pathSeparator,
                                             std::function<void()> arrived) override;

    MenuCollector& collector() { return collector_; }

private:
    AppAccessibility& mirror_;
    const UserDefaults& defaults_;
    SearchHistory history_;
    MenuCollector collector_;
    // For the mirror's reader thread: the setting as the main thread last saw it, and the
    // applications searched in.
    struct ReadAhead {
        std::atomic<bool> on{false};
        std::mutex mutex;
        std::set<std::string> searched;
        bool wanted(const std::string& application);
    };
    std::shared_ptr<ReadAhead> readAhead_ = std::make_shared<ReadAhead>();
};

}  // namespace tarnlow
