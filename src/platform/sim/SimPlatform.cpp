#include "platform/sim/SimPlatform.h"

namespace tarnlow::sim {

SimPlatform::SimPlatform()
    : platform_{accessibility,   desktopWorkspace, log,         clock,
                settingsStorage, eventManager,     eventTaps,   statusBar,
                resources,       loginItems,       application, fonts,
                processControl,  preferencesWindowLoader,       aboutPanel,
                kProgramAddress} {}

}  // namespace tarnlow::sim
