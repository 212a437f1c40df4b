#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include "platform/linux/wayland/ShortcutRegistrar.h"
#include "platform/linux/wayland/shortcuts/PressQueue.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

// KDE's global shortcuts (org.kde.KGlobalAccel on the session bus), in-process: Tarnlow's
// component "tarnlow" with one action per registration; the press comes as the component's
// globalShortcutPressed signal. The combination Tarnlow sets is the one in effect (the user's
// saved one for the action is not loaded), and one that KDE keeps for another action is taken.
class KdeGlobalAccel : public QObject, public ShortcutRegistrar {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.kde.kglobalaccel";
    static constexpr const char* kComponent = "tarnlow";

    KdeGlobalAccel(QDBusConnection bus, Log& log);
    ~KdeGlobalAccel() override;

    // The service is on the bus and gave Tarnlow's component its object.
    bool isConnected() const { return !componentPath_.isEmpty(); }

    std::string desktopName() const override { return "KDE"; }
    std::unique_ptr<EventHandle> bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            std::function<void()> pressed) override;

    // A hot key as the integer of a Qt key sequence (key and modifiers); nothing for a key code
    // that no key has.
    static std::optional<int> qtKeyCombination(std::uint32_t keyCode, std::uint32_t modifiers);

private Q_SLOTS:
    void onPressed(const QString& component, const QString& action, qlonglong timestamp);

private:
    QStringList actionId(const QString& action) const;
    // The keys KDE answers it has set for the action; nothing when the call failed.
    std::optional<QList<int>> setShortcut(const QStringList& action, const QList<int>& keys);
    void release(std::uint64_t number);

    QDBusConnection bus_;
    Log& log_;
    QString componentPath_;
    struct Registration {
        QString action;
        std::function<void()> pressed;
    };
    std::map<std::uint64_t, Registration> registrations_;
    std::uint64_t next_ = 1;
    PressQueue queue_;
    std::shared_ptr<KdeGlobalAccel*> self_;
};

}  // namespace tarnlow::lnx
