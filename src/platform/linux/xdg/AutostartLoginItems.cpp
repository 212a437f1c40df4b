#include "platform/linux/xdg/AutostartLoginItems.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/xdg/AutostartList.h"
#include "platform/linux/xdg/XdgPaths.h"

namespace tarnlow::lnx {

AutostartLoginItems::AutostartLoginItems(std::string autostartDir, Log& log)
    : dir_(std::move(autostartDir)), log_(log) {}

std::string AutostartLoginItems::defaultDir() { return xdgConfigHome() + "/autostart"; }

std::unique_ptr<LoginItemsList> AutostartLoginItems::open() {
    struct stat st;
    // A missing folder is an empty list, made when the first entry is added.
    if (::stat(dir_.c_str(), &st) != 0 ? errno != ENOENT : !S_ISDIR(st.st_mode)) {
        log_.error("The autostart folder " + dir_ + " cannot be opened.");
        return nullptr;
    }
    return std::make_unique<AutostartList>(dir_, log_);
}

}  // namespace tarnlow::lnx
