/*
 * Names Tarnlow from stored values while its own window is active, and otherwise asks the wrapped
 * workspace, which must outlive this object.
 */
#include "platform/linux/OwnProcessWorkspace.h"

namespace tarnlow::lnx {

OwnProcessWorkspace::OwnProcessWorkspace(Workspace& inner, std::function<long()> activeProcess,
                                         long ownProcess, std::string ownName)
    : inner_(inner),
      activeProcess_(std::move(activeProcess)),
      ownProcess_(ownProcess),
      ownName_(std::move(ownName)) {}

std::optional<ActiveApplication> OwnProcessWorkspace::activeApplication() {
    // Without an activeProcess_ function, inner_ answers every time.
    if (activeProcess_ && activeProcess_() == ownProcess_)
        return ActiveApplication{ownName_, ownProcess_};
    return inner_.activeApplication();
}

}  // namespace tarnlow::lnx
