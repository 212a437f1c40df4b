#pragma once

#include <memory>

namespace tarnlow {
struct Platform;
}

namespace tarnlow::lnx {

// The Linux desktop: every platform service of an X11 session (AT-SPI, Qt 6, xcb, XDG files,
// syslog), built once for the program's run, and the event loop that serves them.
//
//     LinuxDesktop desktop(argc, argv);
//     MainInterface mainInterface(desktop.platform());
//     return desktop.run();
class LinuxDesktop {
public:
    // Ends the process with a message when there is no X display to run on.
    LinuxDesktop(int& argc, char** argv);
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    Platform& platform();

    // Tells the application delegate that launching finishes, then runs the event loop until
    // the program quits (Application::terminate, SIGTERM, SIGINT). Returns the exit status.
    int run();

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

}  // namespace tarnlow::lnx
