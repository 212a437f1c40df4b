#include "search/MenuSearchProvider.h"

#include "mirror/AppAccessibility.h"
#include "platform/UserDefaults.h"
#include "search/MenuSearch.h"
#include "settings/SettingsKeys.h"

namespace tarnlow {

MenuSearchProvider::MenuSearchProvider(AppAccessibility& mirror, const UserDefaults& defaults,
                                       SearchHistoryStorage* historyStorage, Log& log)
    : mirror_(mirror), defaults_(defaults), history_(historyStorage, log), collector_(mirror, log) {}

std::unique_ptr<PopUpSearch> MenuSearchProvider::beginSearch(const std::shared_ptr<Menu>& menu,
                                                             const std::string& pathSeparator,
                                                             std::function<void()> arrived) {
    if (!menu || menu != mirror_.menu() || !defaults_.boolForKey(HKTypeToSearchKey)) return nullptr;
    collector_.start(*menu, std::move(arrived));
    return std::make_unique<MenuSearch>(collector_, history_, mirror_.focusedAppName().value_or(std::string()),
                                        pathSeparator);
}

}  // namespace tarnlow
