#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace tarnlow::sim {

class SimAccessibility;

// The active application is the simulated accessibility's frontmost application; every address
// asked to be opened is recorded. Safe from any thread.
class SimWorkspace : public Workspace {
public:
    explicit SimWorkspace(SimAccessibility& accessibility) : accessibility_(accessibility) {}

    std::optional<ActiveApplication> activeApplication() override;
    bool openURL(const std::string& url) override;

    std::vector<std::string> openedURLs() const;
    // What openURL answers (true by default); the address is recorded either way.
    void setOpenURLResult(bool result);

private:
    SimAccessibility& accessibility_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    bool openResult_ = true;
};

}  // namespace tarnlow::sim
