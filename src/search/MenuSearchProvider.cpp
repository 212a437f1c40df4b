/*
 * Decides when a search may begin and tells the mirror's reader thread which applications deserve
 * a deeper read-ahead. beginSearch(), called for a pop-up, refreshes the setting, adds the
 * application to the shared set and starts the collector; the listener consults that state through
 * wanted(). Setting and set live in a shared object, so a listener call holding it does not depend
 * on this provider.
 */
#include "search/MenuSearchProvider.h"

#include "mirror/AppAccessibility.h"
#include "platform/UserDefaults.h"
#include "search/MenuSearch.h"
#include "settings/SettingsKeys.h"

namespace tarnlow {

MenuSearchProvider::MenuSearchProvider(AppAccessibility& mirror, const UserDefaults& defaults,
                                       SearchHistoryStorage* historyStorage, Log& log)
    : mirror_(mirror), defaults_(defaults), history_(historyStorage, log), collector_(mirror, log) {
    readAhead_->on = defaults.boolForKey(HKTypeToSearchKey);
    // Needs no lock, as the listener that reads the set on another thread is installed only
    // afterwards.
    for (auto& name : history_.applications()) readAhead_->searched.insert(std::move(name));
    // Runs on the mirror's reader thread, which the mirror stops before it goes: it holds what
    // it uses, and outlives this provider.
    mirror_.setReadAheadListener([&mirror, kept = collector_.kept(), readAhead = readAhead_](
                                     const CacheSnapshot& snapshot, const Menu& content,
                                     std::uint64_t conversion) {
        // An unwanted application yields true, as a finished read does; false is left for one that
        // stopped answering.
        return !readAhead->wanted(snapshot.applicationName) ||
               MenuCollector::keepReadAhead(mirror, *kept, snapshot.element, content, conversion);
    });
}

bool MenuSearchProvider::ReadAhead::wanted(const std::string& application) {
    std::lock_guard lock(mutex);
    return on && searched.count(application) > 0;
}

MenuSearchProvider::~MenuSearchProvider() { mirror_.setReadAheadListener(nullptr); }

std::unique_ptr<PopUpSearch> MenuSearchProvider::beginSearch(const std::shared_ptr<Menu>& menu,
                                                             const std::string& pathSeparator,
                                                             std::function<void()> arrived) {
    const bool on = defaults_.boolForKey(HKTypeToSearchKey);
    // Stored before the checks below, so the read-ahead follows the setting even when no search
    // begins.
    readAhead_->on = on;
    if (!menu || menu != mirror_.menu() || !on) return nullptr;
    const std::string application = mirror_.focusedAppName().value_or(std::string());
    {
        std::lock_guard lock(readAhead_->mutex);
        // Bounded: once full it begins again with this one.
        if (readAhead_->searched.size() >= 4 * SearchHistory::kMaxApplications) readAhead_->searched.clear();
        readAhead_->searched.insert(application);
    }
    // Started before the search is built, because the constructor of MenuSearch takes what is at
    // hand at once.
    collector_.start(*menu, std::move(arrived));
    return std::make_unique<MenuSearch>(collector_, history_, application, pathSeparator);
}

}  // namespace tarnlow
