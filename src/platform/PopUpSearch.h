#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnlow {

class Menu;
class MenuItem;

// A search typed into the open pop-up, as the presenter sees it. Main thread only, except the
// arrival call.
class PopUpSearch {
public:
    virtual ~PopUpSearch() = default;
    // The results for the typed text, best first: items titled with their paths, showing the
    // command's check mark, enabled state and shortcut, whose action is the command's own.
    virtual std::vector<std::shared_ptr<MenuItem>> resultsFor(std::string_view typed) = 0;
    // True when more commands arrived, or the reading ended, since the last call: the results
    // are to be asked again.
    virtual bool takeArrivals() = 0;
    // The menus are still being read: more commands may come.
    virtual bool reading() const = 0;
    // The user chose this result (one of the last results) for the typed text.
    virtual void chose(const MenuItem& result, std::string_view typed) = 0;
};

class PopUpSearchProvider {
public:
    virtual ~PopUpSearchProvider() = default;
    // A search over the commands of the menu bar that the menu mirrors, or null when typing
    // does not search in it. `arrived` may be called on any thread until the search ends.
    // Paths are joined with the separator.
    virtual std::unique_ptr<PopUpSearch> beginSearch(const std::shared_ptr<Menu>& menu,
                                                     const std::string& pathSeparator,
                                                     std::function<void()> arrived) = 0;
};

}  // namespace tarnlow
