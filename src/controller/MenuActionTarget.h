#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/MenuTarget.h"

namespace tarnlow {

// A menu target that runs a named handler per action. The owner of the handlers calls clear()
// before it goes, so a menu that outlives it sends its actions to nobody.
class MenuActionTarget : public MenuTarget {
public:
    using Handler = std::function<void()>;

    void setHandler(const std::string& action, Handler handler);
    bool handles(const std::string& action) const;
    void clear();

    void performMenuAction(const std::string& action, MenuItem& sender) override;

private:
    std::map<std::string, Handler> handlers_;
};

}  // namespace tarnlow
