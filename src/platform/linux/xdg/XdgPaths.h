#pragma once

#include <string>

namespace tarnlow::lnx {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute.
std::string xdgConfigHome();
// Creates the folder and its missing parents (mode 0700); true when it exists afterwards.
bool makeFolders(const std::string& path);

}  // namespace tarnlow::lnx
