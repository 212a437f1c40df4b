#include "platform/linux/atspi/AtspiBackend.h"

namespace tarnlow::lnx {

// Without a cache of the bridge's to ask, the menus are read one by one as they are opened.
std::vector<AtspiBackend::Branch> AtspiBackend::readTree(const ObjectRef& /*root*/, std::size_t /*limit*/,
                                                       int /*levels*/) {
    return {};
}

AtspiBackend::ObjectCache AtspiBackend::cachedObjects(const ObjectRef& /*application*/) { return {}; }

std::vector<AtspiBackend::Branch> AtspiBackend::readTree(const ObjectRef& /*root*/, std::size_t /*limit*/,
                                                       const ObjectCache& /*cache*/) {
    return {};
}

}  // namespace tarnlow::lnx
