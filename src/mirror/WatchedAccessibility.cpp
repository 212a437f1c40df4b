#include "mirror/WatchedAccessibility.h"

namespace tarnlow {

namespace {
thread_local WatchedAccessibility::Scope* currentScope = nullptr;
}

WatchedAccessibility::Scope::Scope() : outer_(currentScope) { currentScope = this; }

WatchedAccessibility::Scope::~Scope() { currentScope = outer_; }

void WatchedAccessibility::note(AXError error) {
    if (currentScope && (error == AXError::CannotComplete || error == AXError::InvalidElement ||
                         error == AXError::APIDisabled))
        ++currentScope->unanswered_;
}

AXResult WatchedAccessibility::copyAttributeValue(const ElementRef& element, const std::string& attribute) {
    AXResult result = inner_.copyAttributeValue(element, attribute);
    note(result.error);
    return result;
}

AXError WatchedAccessibility::copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) {
    AXError error = inner_.copyAttributeNames(element, names);
    note(error);
    return error;
}

AXError WatchedAccessibility::performAction(const ElementRef& element, const std::string& action) {
    AXError error = inner_.performAction(element, action);
    note(error);
    return error;
}

}  // namespace tarnlow
