/*
 * Narrows a list step by step: the applications, those of other processes, their children, then
 * the children whose role and state fit. It returns early once a step leaves nothing, so no
 * further question goes out. Answers are matched by index: processes must line up with roots, and
 * described with toplevels.
 */
#include "platform/linux/wayland/ActiveFrameQuery.h"

namespace tarnlow::lnx {

namespace {
// Toplevels asked about per application, at most: more are an application's odd tree.
constexpr std::size_t kToplevelsPerApplication = 64;
}  // namespace

// AtspiFrameEvents filters by this test too, so both agree on what a toplevel is.
bool isToplevelRole(std::uint32_t role) {
    return role == atspiRole::kFrame || role == atspiRole::kWindow || role == atspiRole::kDialog;
}

std::vector<ObjectRef> askActiveFrames(AtspiBackend& backend, long ownProcess) {
    std::vector<ObjectRef> active;
    if (!backend.connect()) return active;
    std::vector<ObjectRef> roots;
    if (backend.applications(roots) != AXError::Success || roots.empty()) return active;
    std::vector<std::string> buses;
    for (const auto& root : roots) buses.push_back(root.bus);
    const auto processes = backend.processIdentifiers(buses);
    std::vector<ObjectRef> asked;
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (processes[i] != ownProcess) asked.push_back(roots[i]);
    if (asked.empty()) return active;

    std::vector<ObjectRef> toplevels;
    for (auto& c : backend.children(asked)) {
        if (c.error != AXError::Success) continue;
        // Of 70 children the first 64 are kept; an active one after them is not found.
        if (c.children.size() > kToplevelsPerApplication) c.children.resize(kToplevelsPerApplication);
        toplevels.insert(toplevels.end(), c.children.begin(), c.children.end());
    }
    if (toplevels.empty()) return active;
    const auto described = backend.describe(toplevels, false);
    for (std::size_t i = 0; i < toplevels.size(); ++i) {
        const auto& d = described[i];
        if (d.error == AXError::Success && isToplevelRole(d.node.role) && d.node.hasState(atspiState::kActive))
            active.push_back(toplevels[i]);
    }
    return active;
}

}  // namespace tarnlow::lnx
