/*
 * Finds the application in front and starts helper programs, working through an accessibility
 * layer that the object either owns or borrows. The layer is asked for the focused application
 * first and the active window second, and the command name from /proc fills in when neither gives
 * a name. Opening a URL and opening the settings both end in spawnDetached(), which returns once
 * the program has started and leaves a detached thread to reap it.
 */
#include "platform/linux/atspi/LinuxWorkspace.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"

extern char** environ;

namespace tarnlow::lnx {

// The header declares own_ before accessibility_, and members are initialized in that order, so
// the reference binds to an object that already exists. Swapping the two declarations would
// dereference a pointer not yet set.
LinuxWorkspace::LinuxWorkspace()
    : own_(std::make_unique<AtspiAccessibility>()), accessibility_(*own_) {}

// own_ stays null here, so the caller's layer must outlive this object.
LinuxWorkspace::LinuxWorkspace(AtspiAccessibility& accessibility) : accessibility_(accessibility) {}

// Defined here because the header only forward-declares AtspiAccessibility, and unique_ptr needs
// the complete type to delete it.
LinuxWorkspace::~LinuxWorkspace() = default;

std::string LinuxWorkspace::processName(long processIdentifier) {
    if (processIdentifier <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(processIdentifier) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::optional<ActiveApplication> LinuxWorkspace::activeApplication() {
    if (auto app = accessibility_.focusedApplication()) {
        ActiveApplication result{app->name, app->processIdentifier};
        // The active window, when it is this application's (a tool may have chosen another).
        auto window = accessibility_.activeWindow();
        if (window && window->processIdentifier == result.processIdentifier) {
            result.window = window->window;
            if (result.name.empty()) result.name = window->className;
        }
        if (result.name.empty()) result.name = processName(result.processIdentifier);
        return result;
    }
    // With no focused application, the process of the active window stands in; an identifier of
    // zero or less names no process, so the answer is nothing.
    auto window = accessibility_.activeWindow();
    if (!window || window->processIdentifier <= 0) return std::nullopt;
    ActiveApplication result{accessibility_.applicationName(window->processIdentifier, window),
                             window->processIdentifier, window->window};
    if (result.name.empty()) result.name = processName(window->processIdentifier);
    return result;
}

long LinuxWorkspace::frontmostProcessIdentifier() {
    const auto window = accessibility_.activeWindow();
    return window ? window->processIdentifier : 0;
}

void LinuxWorkspace::prepareFrontmostApplication() { accessibility_.prepareFocusedApplication(); }

bool LinuxWorkspace::spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn call
    // has returned.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // A failure comes back as the return value, an error number, not as -1 with errno set.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reaped in the background: the opener may run as long as it likes.
    std::thread([pid] {
        // An ended child stays a zombie until it is waited for; a wait broken off by a signal is
        // taken up again.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool LinuxWorkspace::openURL(const std::string& url) {
    // The address is untrusted text: one argument, never an option of xdg-open's.
    if (url.empty() || url.front() == '-' || url.find('\0') != std::string::npos) return false;
    return spawnDetached({"xdg-open", url});
}

bool LinuxWorkspace::openAccessibilitySettings() {
    DBusAtspiBackend::shared()->enableAccessibility();
    // The desktops' own accessibility settings, where one is installed.
    const std::vector<std::vector<std::string>> candidates = {
        {"gnome-control-center", "universal-access"},
        {"xfce4-accessibility-settings"},
        {"mate-at-properties"},
        {"systemsettings", "kcm_access"},
        {"systemsettings5", "kcm_access"},
    };
    for (const auto& c : candidates) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        bool found = false;
        while (start <= dirs.size() && !found) {
            const auto end = dirs.find(':', start);
            // With "/usr/bin:/bin" the first colon is at 8, giving "/usr/bin" and a new start of
            // 9; the second search finds none, so "/bin" is the last directory tried. Empty
            // entries are skipped.
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && ::access((dir + "/" + c[0]).c_str(), X_OK) == 0) found = true;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // A program that is found but fails to start does not end the search: the next candidate
        // gets its turn.
        if (found && spawnDetached(c)) return true;
    }
    return false;
}

}  // namespace tarnlow::lnx
