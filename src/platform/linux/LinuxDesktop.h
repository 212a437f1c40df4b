#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tarnlow {
struct Platform;
}

namespace tarnlow::lnx {

// The Linux desktop: every platform service (AT-SPI, Qt 6, xcb, XDG files, syslog), built once
// for the program's run, and the event loop that serves them. The session is chosen once, at
// start: in a Wayland session (WAYLAND_DISPLAY names a compositor that answers) Tarnlow is a
// Wayland client, follows the window in front over the accessibility bus and leaves the hot key
// to the desktop's own shortcut service; in an X11 session the X server serves both.
//
//     LinuxDesktop desktop(argc, argv);
//     MainInterface mainInterface(desktop.platform());
//     return desktop.run();
class LinuxDesktop {
public:
    // Why Tarnlow cannot run in this session (no Wayland compositor and no X display to reach),
    // if it cannot.
    static std::optional<std::string> sessionProblem();

    // Ends the process with a message when there is no session to run in.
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
