#include "controller/MenuActionTarget.h"

namespace tarnlow {

void MenuActionTarget::setHandler(const std::string& action, Handler handler) {
    handlers_[action] = std::move(handler);
}

bool MenuActionTarget::handles(const std::string& action) const {
    return handlers_.count(action) != 0;
}

void MenuActionTarget::clear() { handlers_.clear(); }

void MenuActionTarget::performMenuAction(const std::string& action, MenuItem&) {
    auto it = handlers_.find(action);
    if (it == handlers_.end()) return;
    // The handler may replace the handlers (quitting tears things down): run a copy.
    auto handler = it->second;
    handler();
}

}  // namespace tarnlow
