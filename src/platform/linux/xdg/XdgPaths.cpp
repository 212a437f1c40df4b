/*
 * Finds the configuration folder, creates folder chains and writes a whole text to a uniquely
 * named temporary file that a caller can rename into place.
 */
#include "platform/linux/xdg/XdgPaths.h"

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>

namespace tarnlow::lnx {

std::string xdgConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] ? home : "";
    if (h.empty()) {
        if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) h = "/tmp";
    return h + "/.config";
}

bool makeFolders(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    auto slash = path.find_last_of('/');
    // Parents come first: /a/b/c recurses to /a/b and then /a, where slash is 0 and the recursion
    // stops before the root.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
        return false;
    // EEXIST is success because another process may have created the folder since the stat.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return false;
}

std::string writeTemporaryFile(const std::string& pattern, const std::string& text, mode_t mode,
                               int* keptOpen) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return {};
    bool ok = ::flock(fd, LOCK_EX) == 0 && ::fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        // A write may accept only part of the text; done advances by that part and the rest is
        // offered again.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // Kept because close and unlink may overwrite errno.
    int error = errno;
    if (ok && keptOpen) {
        *keptOpen = fd;
        return name.data();
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return name.data();
    ::unlink(name.data());
    errno = error;
    return {};
}

}  // namespace tarnlow::lnx
