/*
 * Keeps the .desktop files of one autostart folder as login items: lists them, finds the program
 * each one starts, adds an entry and removes one. The methods work from an item's file name alone,
 * so resolve and remove check that name before they join it to the folder. Nothing is cached: each
 * call looks at the disk as it is then. Reading goes through DesktopEntry, and entryText encodes
 * the program path in the form that resolve can undo.
 */
#include "platform/linux/xdg/AutostartList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/xdg/DesktopEntry.h"
#include "platform/linux/xdg/XdgPaths.h"

namespace tarnlow::lnx {

namespace {

// Checked twice by resolve: against the size fstat gives, and again while reading.
constexpr off_t kMaxEntrySize = 256 * 1024;

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name with a slash could lead out of the folder once pathOf has joined it, so it is refused.
bool validItemName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           endsWith(name, ".desktop");
}

}  // namespace

AutostartList::AutostartList(std::string dir, Log& log) : dir_(std::move(dir)), log_(log) {}

// Joins without checking: callers run validItemName first.
std::string AutostartList::pathOf(const LoginItem& item) const { return dir_ + "/" + item.id; }

// Nothing means the folder could not be read; an empty list means it is missing or holds no
// entries.
std::optional<std::vector<LoginItem>> AutostartList::snapshot() {
    std::vector<LoginItem> items;
    DIR* d = ::opendir(dir_.c_str());
    if (!d) {
        if (errno == ENOENT) return items;  // no folder yet: no entries
        log_.error("Cannot read the autostart folder " + dir_ + ": " + std::strerror(errno));
        return std::nullopt;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Hidden files are left out here only: resolve and remove accept a name such as
        // ".x.desktop".
        if (validItemName(name) && name[0] != '.') items.push_back({name});
    }
    ::closedir(d);
    // readdir promises no order; sorting gives an unchanged folder the same list each time.
    std::sort(items.begin(), items.end(),
              [](const LoginItem& a, const LoginItem& b) { return a.id < b.id; });
    return items;
}

std::optional<std::string> AutostartList::resolve(const LoginItem& item) {
    if (!validItemName(item.id)) return std::nullopt;
    std::string path = pathOf(item);
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO, which the check
    // for a regular file then refuses.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntrySize) {
        ::close(fd);
        log_.warning("Autostart entry " + path + " is not a readable desktop file; skipped.");
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The file may have grown since fstat, so the loop has a bound of its own and ends at most
        // one buffer beyond it.
        if (text.size() > static_cast<std::size_t>(kMaxEntrySize)) break;
    }
    ::close(fd);
    std::string reason;
    auto entry = DesktopEntry::parse(text, &reason);
    if (!entry) {
        log_.warning("Autostart entry " + path + " cannot be parsed (" + reason + "); skipped.");
        return std::nullopt;
    }
    // A hidden entry is one the desktop counts as deleted, and GNOME's switch turns an entry
    // off: neither starts anything, so neither is the program's entry.
    if (entry->boolValue("Hidden", false)) return std::nullopt;
    // Only a plain "false" switches the entry off; a missing key or another word counts as on.
    if (!entry->boolValue("X-GNOME-Autostart-enabled", true)) return std::nullopt;
    auto exec = entry->value("Exec");
    if (!exec) return std::nullopt;
    auto args = DesktopEntry::splitExec(*exec);
    if (!args) {
        log_.warning("Autostart entry " + path + " has an Exec line that cannot be parsed; skipped.");
        return std::nullopt;
    }
    // An Exec of field codes alone, such as "%U", splits into no arguments.
    if (args->empty()) return std::nullopt;
    return args->front();
}

// Quoting comes first and escaping second, the reverse of how resolve reads. The path /opt/a$b is
// quoted as "/opt/a\$b" and written as "/opt/a\\$b"; value() then halves the backslashes and
// splitExec drops the one left.
std::string AutostartList::entryText(const std::string& address) {
    std::string exec = DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(address));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnlow\n"
           "Comment=The frontmost application's menus at the mouse pointer\n"
           "Exec=" + exec + "\n"
           "Icon=tarnlow\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartList::insertFirst(const std::string& address) {
    // No file path can hold a NUL byte.
    if (address.empty() || address.find('\0') != std::string::npos) return false;
    if (!makeFolders(dir_)) {
        log_.error("Cannot create the autostart folder " + dir_ + ": " + std::strerror(errno));
        return false;
    }
    // Written to a temporary file first, then linked under a free name: the entry appears
    // complete or not at all, and never replaces another file.
    const std::string tempPath = writeTemporaryFile(dir_ + "/.tarnlow-XXXXXX", entryText(address), 0644);
    if (tempPath.empty()) {
        log_.error("Cannot write the autostart entry in " + dir_ + ": " + std::strerror(errno));
        return false;
    }
    bool linked = false;
    // Tries tarnlow.desktop, then tarnlow-2.desktop up to tarnlow-999.desktop.
    for (int n = 1; n < 1000 && !linked; ++n) {
        // Appended piece by piece: GCC 12 mistakes "-" + std::to_string(n) for an overlapping copy.
        std::string file = dir_ + "/" + kFileStem;
        if (n > 1) {
            file += '-';
            file += std::to_string(n);
        }
        file += ".desktop";
        if (::link(tempPath.c_str(), file.c_str()) == 0) {
            linked = true;
        } else if ((errno == EPERM || errno == ENOTSUP || errno == EXDEV) &&
                   ::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
            // A file system without hard links: a rename that refuses to replace.
            linked = true;
        } else if (errno != EEXIST) {
            // errno is that of the last call tried, link or renameat2, so a taken name reported by
            // either goes on to the next number and any other error ends the search.
            log_.error("Cannot add the autostart entry " + file + ": " + std::strerror(errno));
            break;
        }
    }
    ::unlink(tempPath.c_str());
    if (linked) {
        // The new name is stored in the folder, so the folder is synced as well. A failure here
        // leaves the result true, since the entry is already in place.
        int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return linked;
}

bool AutostartList::remove(const LoginItem& item) {
    if (!validItemName(item.id)) return false;
    std::string path = pathOf(item);
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is refused as a folder is.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::unlink(path.c_str()) != 0) {
        log_.error("Cannot remove the autostart entry " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace tarnlow::lnx
