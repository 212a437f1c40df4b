#pragma once

#include <string>

#include <sys/types.h>

namespace tarnlow::lnx {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute.
std::string xdgConfigHome();
// Creates the folder and its missing parents (mode 0700); true when it exists afterwards.
bool makeFolders(const std::string& path);
// Writes the whole text to a new file made from the pattern (which ends in "XXXXXX"), with the
// given mode, and flushes it to the disk; the new file's path, or empty with errno set (nothing
// is left behind). Callers then rename or link it into place, so that readers see the old file
// or the complete new one. The file holds an exclusive flock() from its creation; with keptOpen
// its descriptor stays open (and the lock held) for the caller to close after the rename, so
// that a lock that can be taken marks a temporary whose writer is gone.
std::string writeTemporaryFile(const std::string& pattern, const std::string& text, mode_t mode,
                               int* keptOpen = nullptr);

}  // namespace tarnlow::lnx
