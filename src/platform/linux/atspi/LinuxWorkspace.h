#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace tarnlow::lnx {

class AtspiAccessibility;

// The workspace of an X11 session: the active application is the process of the active window
// (or the accessibility layer's chosen application); its name is the one the application shows
// (see ApplicationNames), else the process's command name.
class LinuxWorkspace : public Workspace {
public:
    // A view of its own over the process's accessibility bus connection.
    LinuxWorkspace();
    // Follows that accessibility layer, including its focus override.
    explicit LinuxWorkspace(AtspiAccessibility& accessibility);
    ~LinuxWorkspace() override;

    std::optional<ActiveApplication> activeApplication() override;
    // The active window's process, from the display alone.
    long frontmostProcessIdentifier() override;
    // Meets the active window's application on the accessibility layer's own thread.
    void prepareFrontmostApplication() override;
    // Runs xdg-open with the address as its one argument; no shell sees it.
    bool openURL(const std::string& url) override;
    bool openAccessibilitySettings() override;

    // The command name of a process (/proc/PID/comm), empty when it cannot be read.
    static std::string processName(long processIdentifier);
    // Starts a program found on PATH with these arguments, without a shell and without waiting
    // for it; false when it could not be started.
    static bool spawnDetached(const std::vector<std::string>& argv);

private:
    std::unique_ptr<AtspiAccessibility> own_;
    AtspiAccessibility& accessibility_;
};

}  // namespace tarnlow::lnx
