/*
 * Picks the shortcut backend by probing the session in a fixed order, sway's socket, GNOME's
 * services, then KDE's, and returns the first that proves usable. A sway or KDE registrar that
 * fails to connect is dropped and the search goes on, so null, with a logged warning, comes only
 * after these probes have failed.
 */
#include "platform/linux/wayland/shortcuts/DesktopShortcuts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/Log.h"
#include "platform/linux/wayland/shortcuts/GnomeKeybinding.h"
#include "platform/linux/wayland/shortcuts/KdeGlobalAccel.h"
#include "platform/linux/wayland/shortcuts/SwayIpc.h"
#include "platform/linux/wayland/shortcuts/SwayShortcuts.h"

namespace tarnlow::lnx {

namespace {

bool onBus(QDBusConnection& bus, const char* name) {
    if (!bus.isConnected() || !bus.interface()) return false;
    // Asks whether the name has an owner now: a service that could be started on demand but is not
    // running counts as absent, as does a failed query.
    const auto reply = bus.interface()->isServiceRegistered(QString::fromLatin1(name));
    return reply.isValid() && reply.value();
}

}  // namespace

std::unique_ptr<ShortcutRegistrar> makeShortcutRegistrar(const std::string& programPath, Log& log) {
    return makeShortcutRegistrar(programPath, log, QDBusConnection::sessionBus());
}

std::unique_ptr<ShortcutRegistrar> makeShortcutRegistrar(const std::string& programPath, Log& log,
                                                         QDBusConnection bus) {
    if (auto socket = SwayIpc::sessionSocket()) {
        auto sway = std::make_unique<SwayShortcuts>(*socket, log);
        if (sway->isConnected()) return sway;
    }
    // GNOME before KDE: a KDE application may have started KDE's service in a GNOME session,
    // where it binds nothing.
    if ((onBus(bus, "org.gnome.SettingsDaemon.MediaKeys") || onBus(bus, "org.gnome.Shell")) &&
        GnomeKeybinding::isAvailable())
        return std::make_unique<GnomeKeybinding>(programPath, log);
    if (onBus(bus, KdeGlobalAccel::kService)) {
        auto kde = std::make_unique<KdeGlobalAccel>(bus, log);
        if (kde->isConnected()) return kde;
    }
    log.warning("This desktop offers no shortcut service Tarnlow knows: bind \"" + programPath +
                " popup\" to a shortcut in its own settings.");
    return nullptr;
}

}  // namespace tarnlow::lnx
