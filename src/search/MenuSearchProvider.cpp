#include "search/MenuSearchProvider.h"

#include "mirror/AppAccessibility.h"
#include "platform/UserDefaults.h"
#include "search/MenuSearch.h"
#include "settings/SettingsKeys.h"

namespace tarnlow {

MenuSearchProvider::MenuSearchProvider(AppAccessibility& mirror, const UserDefaults& defaults,
                                       SearchHistoryStorage* historyStorage, Log& log)
    : mirror_(mirror), defaults_(defaults), history_(historyStorage, log), collector_(mirror, log),
      on_(std::make_shared<std::atomic<bool>>(defaults.boolForKey(HKTypeToSearchKey))) {
    // Runs on the mirror's reader thread, which the mirror stops before it goes: it holds what
    // it uses, and outlives this provider.
    mirror_.setReadAheadListener([&mirror, kept = collector_.kept(), on = on_](const CacheSnapshot& snapshot,
                                                                                const Menu& content) {
        return !on->load() || MenuCollector::keepReadAhead(mirror, *kept, snapshot.element, content);
    });
}

MenuSearchProvider::~MenuSearchProvider() { mirror_.setReadAheadListener(nullptr); }

std::unique_ptr<PopUpSearch> MenuSearchProvider::beginSearch(const std::shared_ptr<Menu>& menu,
                                                             const std::string& pathSeparator,
                                                             std::function<void()> arrived) {
    const bool on = defaults_.boolForKey(HKTypeToSearchKey);
    on_->store(on);
    if (!menu || menu != mirror_.menu() || !on) return nullptr;
    collector_.start(*menu, std::move(arrived));
    return std::make_unique<MenuSearch>(collector_, history_, mirror_.focusedAppName().value_or(std::string()),
                                        pathSeparator);
}

}  // namespace tarnlow
