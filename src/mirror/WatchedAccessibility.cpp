/*
 * Forwards accessibility requests and records their failures in the calling thread's innermost
 * Scope. Each watched request first asks abandoned, then calls inner_, then hands the error to
 * note. Scopes link through outer_, so they must end in the reverse order of their making, on the
 * thread that made them.
 */
#include "mirror/WatchedAccessibility.h"

namespace tarnlow {

namespace {
thread_local WatchedAccessibility::Scope* currentScope = nullptr;
}

WatchedAccessibility::Scope::Scope() : outer_(currentScope) { currentScope = this; }

WatchedAccessibility::Scope::~Scope() { currentScope = outer_; }

// Looks at the innermost scope alone: a nested scope starts with fresh counts, and its failures
// are not added to the outer one.
bool WatchedAccessibility::abandoned() { return currentScope && currentScope->unanswered_ > 0; }

void WatchedAccessibility::note(AXError error) {
    if (!currentScope) return;
    // An unanswered request counts in both totals; a vanished element or switched-off access
    // counts as lost without abandoning the read.
    if (error == AXError::CannotComplete) ++currentScope->unanswered_;
    if (error == AXError::CannotComplete || error == AXError::InvalidElement || error == AXError::APIDisabled)
        ++currentScope->lost_;
}

AXResult WatchedAccessibility::copyAttributeValue(const ElementRef& element, const std::string& attribute) {
    if (abandoned()) return {AXError::CannotComplete, {}};
    AXResult result = inner_.copyAttributeValue(element, attribute);
    note(result.error);
    return result;
}

AXError WatchedAccessibility::copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) {
    if (abandoned()) return AXError::CannotComplete;
    AXError error = inner_.copyAttributeNames(element, names);
    note(error);
    return error;
}

AXError WatchedAccessibility::performAction(const ElementRef& element, const std::string& action) {
    if (abandoned()) return AXError::CannotComplete;
    AXError error = inner_.performAction(element, action);
    note(error);
    return error;
}

}  // namespace tarnlow
