#pragma once

#include <string>

#include "platform/Platform.h"
#include "platform/sim/SimAboutPanel.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDesktopWorkspace.h"
#include "platform/sim/SimEventManager.h"
#include "platform/sim/SimEventTaps.h"
#include "platform/sim/SimFonts.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimPreferencesWindow.h"
#include "platform/sim/SimProcessControl.h"
#include "platform/sim/SimResources.h"
#include "platform/sim/SimSettingsStorage.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimWorkspace.h"

namespace tarnlow::sim {

// Every simulated service in one object, and the tarnlow::Platform over them. Tests reach each
// service by its member and hand platform() to the program.
class SimPlatform {
public:
    static constexpr const char* kProgramAddress = "/usr/bin/tarnlow";

    SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    Platform& platform() { return platform_; }

    SimAccessibility accessibility;
    SimWorkspace workspace{accessibility};
    // What the program gets as its workspace: the simulated one plus the accessibility settings.
    SimDesktopWorkspace desktopWorkspace{workspace};
    SimLog log;
    SimClock clock;
    SimSettingsStorage settingsStorage;
    SimEventManager eventManager;
    SimEventTaps eventTaps;
    SimStatusBar statusBar;
    SimResources resources;
    SimLoginItems loginItems;
    SimApplication application;
    SimFonts fonts;
    SimProcessControl processControl;
    SimPreferencesWindowLoader preferencesWindowLoader;
    SimAboutPanel aboutPanel;

private:
    Platform platform_;
};

}  // namespace tarnlow::sim
