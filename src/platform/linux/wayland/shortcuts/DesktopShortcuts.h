#pragma once

#include <memory>
#include <string>

#include <QDBusConnection>

#include "platform/linux/wayland/ShortcutRegistrar.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

// The shortcut service this session offers, chosen by what answers, never by the desktop's
// name: sway's IPC when SWAYSOCK answers; GNOME's custom keybindings when its settings
// daemon's media keys (or its shell) are on the session bus and their schemas are installed;
// KDE's global shortcuts when org.kde.kglobalaccel is on the bus. None elsewhere. programPath
// is what GNOME runs with "popup".
std::unique_ptr<ShortcutRegistrar> makeShortcutRegistrar(const std::string& programPath, Log& log);
// The same, on the given session bus.
std::unique_ptr<ShortcutRegistrar> makeShortcutRegistrar(const std::string& programPath, Log& log,
                                                         QDBusConnection bus);

}  // namespace tarnlow::lnx
