#pragma once

#include <string>

namespace tarnlow::lnx {

// The Wayland compositor that WAYLAND_DISPLAY names, as seen by connecting to its socket (and
// closing again at once) before anything speaks to it.
struct CompositorProbe {
    // The socket's path; empty when WAYLAND_DISPLAY is not set.
    std::string socketPath;
    bool reachable = false;
    // Why it cannot be reached, for the user.
    std::string problem;
    // The compositor's process, from the socket's peer; 0 where it cannot be told.
    long processIdentifier = 0;

    static CompositorProbe probe();
};

}  // namespace tarnlow::lnx
