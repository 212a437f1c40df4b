#include "mirror/ProxyMenuItem.h"

namespace tarnlow {

ProxyMenuItem::ProxyMenuItem(Accessibility& accessibility) : accessibility_(accessibility) {}

void ProxyMenuItem::setItemAXUIElementRef(ElementRef element) {
    if (!element_) element_ = std::move(element);
}

void ProxyMenuItem::clickMenuItem() {
    // Whether the command runs is up to the other application: the answer is not examined.
    if (element_) (void)accessibility_.performAction(element_, ax::kPressAction);
}

void ProxyMenuItem::performMenuAction(const std::string& action, MenuItem&) {
    if (action == kClickMenuItem) clickMenuItem();
}

}  // namespace tarnlow
