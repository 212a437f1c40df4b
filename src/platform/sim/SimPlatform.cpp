/*
 * Wires the simulated services into one Platform, giving the program desktopWorkspace rather than
 * the bare workspace.
 */
#include "platform/sim/SimPlatform.h"

#include "platform/Workspace.h"

namespace tarnlow::sim {

SimPlatform::SimPlatform()
    : platform_{accessibility,   desktopWorkspace, log,         clock,
                settingsStorage, eventManager,     eventTaps,   statusBar,
                resources,       loginItems,       application, fonts,
                processControl,  preferencesWindowLoader,       aboutPanel,
                kProgramAddress} {
    // The workspace is read at each call, so a switch reports the window active at that moment, or
    // an empty change when there is none.
    eventManager.activeWindow = [this] {
        auto active = workspace.activeApplication();
        return active ? ActiveWindowChange{active->processIdentifier, active->window}
                      : ActiveWindowChange{};
    };
}

}  // namespace tarnlow::sim
