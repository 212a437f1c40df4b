#pragma once

#include <atomic>
#include <memory>

#include "platform/PopUpSearch.h"
#include "search/MenuCollector.h"
#include "search/SearchHistory.h"

namespace tarnlow {

class AppAccessibility;
class Log;
class SearchHistoryStorage;
class UserDefaults;

// Type to search in the mirror's pop-up: while the setting is on, typing in the mirror's root
// menu or its submenus searches the commands of the whole menu bar. Nothing is asked of the
// application for the search before the user types but the submenus below the menus the
// mirror reads ahead, read with them while their read is fresh: the first search of a window
// shows them at once.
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
    // The setting as the main thread last saw it, for the mirror's reader thread.
    std::shared_ptr<std::atomic<bool>> on_;
};

}  // namespace tarnlow
