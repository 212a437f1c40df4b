#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiNode.h"
#include "platform/linux/atspi/MenuShape.h"

namespace tarnlow::lnx {

// An element of the accessibility layer: the system-wide element, or one AT-SPI object (bus
// name and path) in one of its facets. The placement in which the object was met travels
// with it (it decides what an object of role menu is) but is no part of its identity.
class AtspiElement : public AccessibilityElement {
public:
    static ElementRef systemWide();
    static ElementRef make(ObjectRef object, Facet facet = Facet::Object,
                           Placement placement = Placement::Unknown);

    AtspiElement(bool systemWide, ObjectRef object, Facet facet, Placement placement);

    bool isSystemWide() const { return systemWide_; }
    const ObjectRef& object() const { return object_; }
    Facet facet() const { return facet_; }
    Placement placement() const { return placement_; }

    bool isSameElement(const AccessibilityElement& other) const override;
    std::size_t hashValue() const override;
    std::string genericDescription() const override;

private:
    bool systemWide_;
    ObjectRef object_;
    Facet facet_;
    Placement placement_;
};

}  // namespace tarnlow::lnx
