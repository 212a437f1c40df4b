#pragma once

#include <string>

namespace tarnlow {

class MenuItem;

// The object a menu item's action is sent to. Actions are named, as selectors are.
class MenuTarget {
public:
    virtual ~MenuTarget() = default;
    virtual void performMenuAction(const std::string& action, MenuItem& sender) = 0;
};

}  // namespace tarnlow
