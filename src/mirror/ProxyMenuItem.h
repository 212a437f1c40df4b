#pragma once

#include <memory>
#include <string>

#include "platform/Accessibility.h"
#include "platform/MenuTarget.h"

namespace tarnlow {

// The action node of a mirror item: holds the real item's element and presses it.
class ProxyMenuItem : public MenuTarget {
public:
    static constexpr const char* kClickMenuItem = "clickMenuItem";

    explicit ProxyMenuItem(Accessibility& accessibility);

    const ElementRef& itemAXUIElementRef() const { return element_; }
    // Stored once, right after the node is made.
    void setItemAXUIElementRef(ElementRef element);

    // Presses the real item; the result is not examined.
    void clickMenuItem();

    void performMenuAction(const std::string& action, MenuItem& sender) override;

private:
    Accessibility& accessibility_;
    ElementRef element_;
};

}  // namespace tarnlow
