#pragma once

#include <memory>
#include <string>

#include "platform/linux/wayland/ShortcutRegistrar.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

// The shortcut service this session offers, chosen by what answers, never by the desktop's
// name: sway's IPC when SWAYSOCK answers; KDE's global shortcuts when org.kde.kglobalaccel is
// on the session bus; GNOME's custom keybindings when its settings daemon's media keys (or its
// shell) are on the bus and their schemas are installed. None elsewhere. programPath is what
// GNOME runs with "popup".
std::unique_ptr<ShortcutRegistrar> makeShortcutRegistrar(const std::string& programPath, Log& log);

}  // namespace tarnlow::lnx
