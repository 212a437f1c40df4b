#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/atspi/SessionBus.h"
#include "platform/linux/x11/ActiveWindow.h"
#include "platform/linux/xdg/ApplicationDirectory.h"

namespace tarnlow::lnx {

// The name an application shows itself under, the one every text and log line uses: the
// accessible name where the application chose one (it has capitals: "Firefox", not "soffice");
// else its desktop entry's, in the user's language, found by what the session tells of the
// application (the window's GApplication path and WM_CLASS, the process's executable and command
// line, and only where none of these names an entry the ids its GApplication holds on the session
// bus, which takes a round of the bus per name there); else the window's WM_CLASS class; else its
// accessible name as it stands. An answer is kept for the process. Safe to call from several
// threads at once.
class ApplicationNames {
public:
    // How long the session bus may take to tell a process's application ids.
    static constexpr std::chrono::milliseconds kBusLimit{300};
    // Names asked of the bus at most, for one process's ids.
    static constexpr std::size_t kMaxBusNames = 256;

    // No directory: only the window's class and the accessible name. No bus: no application ids.
    ApplicationNames(std::shared_ptr<ApplicationDirectory> directory, std::shared_ptr<SessionBus> bus);
    // Over the session's desktop entries and session bus.
    static std::shared_ptr<ApplicationNames> ofSession();

    std::string nameOf(long processIdentifier, const ActiveWindowInfo* window, const std::string& accessibleName);
    // Reads the desktop entries in the background now, for the first name asked for.
    void readAhead();

    // The well-known names on the bus whose owner is the process: a GApplication's id among them.
    static std::vector<std::string> busNamesOf(SessionBus& bus, long processIdentifier, SessionBus::Deadline deadline);
    // /proc/PID/exe and /proc/PID/cmdline; empty where they cannot be read.
    static std::string executableOf(long processIdentifier);
    static std::vector<std::string> commandLineOf(long processIdentifier);

private:
    std::shared_ptr<ApplicationDirectory> directory_;
    std::shared_ptr<SessionBus> bus_;
    std::mutex mutex_;
    // By process, class, instance and accessible name: a process id used again is another
    // program, which has another class or name.
    std::map<std::tuple<long, std::string, std::string, std::string>, std::string> known_;
};

}  // namespace tarnlow::lnx
