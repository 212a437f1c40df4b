#pragma once

#include "platform/Workspace.h"

namespace tarnlow::sim {

// The workspace as the program sees it on the simulated desktop: the simulated workspace's
// applications and addresses, plus the desktop's accessibility settings.
class SimDesktopWorkspace : public Workspace {
public:
    explicit SimDesktopWorkspace(Workspace& inner) : inner_(inner) {}

    std::optional<ActiveApplication> activeApplication() override {
        return inner_.activeApplication();
    }
    long frontmostProcessIdentifier() override { return inner_.frontmostProcessIdentifier(); }
    void prepareFrontmostApplication() override { ++frontmostPreparations; }
    bool openURL(const std::string& url) override { return inner_.openURL(url); }
    bool openAccessibilitySettings() override {
        ++accessibilitySettingsRequests;
        accessibilitySupportTurnedOn = true;
        return accessibilitySettingsAvailable;
    }

    // Whether the desktop has an accessibility settings application to open.
    bool accessibilitySettingsAvailable = true;
    int accessibilitySettingsRequests = 0;
    bool accessibilitySupportTurnedOn = false;
    int frontmostPreparations = 0;

private:
    Workspace& inner_;
};

}  // namespace tarnlow::sim
