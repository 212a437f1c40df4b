/*
 * Gives AT-SPI references the identity the accessibility layer compares and hashes by: object,
 * facet and the system-wide mark count, while the placement is only carried along.
 */
#include "platform/linux/atspi/AtspiElement.h"

namespace tarnlow::lnx {

AtspiElement::AtspiElement(bool systemWide, ObjectRef object, Facet facet, Placement placement)
    : systemWide_(systemWide), object_(std::move(object)), facet_(facet), placement_(placement) {}

ElementRef AtspiElement::systemWide() {
    // Separate calls give separate objects that still compare equal, as both hold an empty
    // reference and the same facet.
    return ElementRef(std::make_shared<AtspiElement>(true, ObjectRef{}, Facet::Object, Placement::Unknown));
}

ElementRef AtspiElement::make(ObjectRef object, Facet facet, Placement placement) {
    return ElementRef(std::make_shared<AtspiElement>(false, std::move(object), facet, placement));
}

bool AtspiElement::isSameElement(const AccessibilityElement& other) const {
    const auto* o = dynamic_cast<const AtspiElement*>(&other);
    return o && o->systemWide_ == systemWide_ && o->facet_ == facet_ && o->object_ == object_;
}

std::size_t AtspiElement::hashValue() const {
    if (systemWide_) return 0x5157;
    // Leaves the placement out, as isSameElement does: elements that compare equal have to hash
    // alike.
    return ObjectRefHash()(object_) * 3 + static_cast<std::size_t>(facet_);
}

std::string AtspiElement::genericDescription() const {
    if (systemWide_) return "<AT-SPI system-wide element>";
    std::string text = "<AT-SPI object " + object_.bus + " " + object_.path;
    if (facet_ == Facet::VirtualMenu) text += " (its menu)";
    if (facet_ == Facet::Unfilled) text += " (filled when it opens)";
    return text + ">";
}

}  // namespace tarnlow::lnx
