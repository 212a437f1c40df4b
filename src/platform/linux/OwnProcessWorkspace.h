#pragma once

#include <functional>
#include <string>

#include "platform/Workspace.h"

namespace tarnlow::lnx {

// The workspace, answering for Tarnlow itself without asking the accessibility layer: our own
// accessibility objects are served by the main thread that would be waiting for them.
class OwnProcessWorkspace : public Workspace {
public:
    // activeProcess: the process of the active window, 0 when there is none.
    OwnProcessWorkspace(Workspace& inner, std::function<long()> activeProcess, long ownProcess,
                        std::string ownName = "Tarnlow");

    std::optional<ActiveApplication> activeApplication() override;
    bool openURL(const std::string& url) override { return inner_.openURL(url); }
    bool openAccessibilitySettings() override { return inner_.openAccessibilitySettings(); }

private:
    Workspace& inner_;
    std::function<long()> activeProcess_;
    long ownProcess_;
    std::string ownName_;
};

}  // namespace tarnlow::lnx
