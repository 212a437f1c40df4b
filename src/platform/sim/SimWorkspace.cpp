/*
 * Answers workspace requests from simulated state; the mutex covers the recorded addresses and the
 * preset answer, but not the accessibility object.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/sim/SimAccessibility.h"

namespace tarnlow::sim {

std::optional<ActiveApplication> SimWorkspace::activeApplication() {
    return accessibility_.frontmostApplication();
}

bool SimWorkspace::openURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return openResult_;
}

std::vector<std::string> SimWorkspace::openedURLs() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller's list is unaffected by later openings.
    return opened_;
}

void SimWorkspace::setOpenURLResult(bool result) {
    std::lock_guard lock(mutex_);
    openResult_ = result;
}

}  // namespace tarnlow::sim
