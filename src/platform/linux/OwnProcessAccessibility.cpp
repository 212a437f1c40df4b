/*
 * Answers one attribute itself and passes the other reads to the wrapped layer, which must outlive
 * this object because only a reference is held.
 */
#include "platform/linux/OwnProcessAccessibility.h"

namespace tarnlow::lnx {

OwnProcessAccessibility::OwnProcessAccessibility(Accessibility& inner,
                                                 std::function<long()> activeProcess,
                                                 long ownProcess)
    : inner_(inner), activeProcess_(std::move(activeProcess)), ownProcess_(ownProcess) {}

AXResult OwnProcessAccessibility::copyAttributeValue(const ElementRef& element,
                                                     const std::string& attribute) {
    // The process is looked up for this one attribute; with no activeProcess_ the question goes to
    // inner_.
    if (attribute == ax::kFocusedApplication && activeProcess_ && activeProcess_() == ownProcess_)
        return AXResult{AXError::NoValue, {}};
    return inner_.copyAttributeValue(element, attribute);
}

}  // namespace tarnlow::lnx
