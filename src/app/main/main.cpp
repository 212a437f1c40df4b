#include "app/MainInterface.h"
#include "platform/linux/LinuxDesktop.h"

int main(int argc, char** argv) {
    tarnlow::lnx::LinuxDesktop desktop(argc, argv);
    // One instance per session: a second launch shows the running one's preferences.
    if (!desktop.claimSingleInstance()) {
        desktop.askRunningInstanceToReopen();
        return 0;
    }
    // The main interface: the application delegate and the mouse-button trigger.
    tarnlow::MainInterface mainInterface(desktop.platform());
    return desktop.run();
}
