#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnlow {

// The workspace's record of the active application.
struct ActiveApplication {
    std::string name;
    long processIdentifier = 0;
    // The active window, as the platform names it; 0 when it cannot be told. Two windows of
    // one process have menu bars of their own.
    std::uint64_t window = 0;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    // Read afresh at every call; nullopt when no application is active.
    virtual std::optional<ActiveApplication> activeApplication() = 0;
    // The process of the active window, 0 when none. Asks no application anything, so that it
    // costs nothing whatever has come to the front (one just started, one that does not answer).
    virtual long frontmostProcessIdentifier() {
        const auto app = activeApplication();
        return app ? app->processIdentifier : 0;
    }
    // Another application's window has come to the front: the platform may get ready to read
    // it, in the background. Returns at once.
    virtual void prepareFrontmostApplication() {}
    // Opens an address in the user's default handler; false when nothing could open it.
    virtual bool openURL(const std::string& url) = 0;
    // Turns the desktop's accessibility support on and opens its accessibility settings; false
    // when no settings application could be opened.
    virtual bool openAccessibilitySettings() { return false; }
};

}  // namespace tarnlow
