/*
 * Tracks whether a status notifier host is present on the session bus and reports changes through
 * a callback. The constructor subscribes first and then asks once, blocking, so the answer is
 * there when it returns. Later signals lead to the same question asked without blocking, and its
 * answers pass through one setter that drops repeats.
 */
#include "platform/linux/qt/StatusNotifierWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tarnlow::lnx {

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int kTimeoutMs = 1500;
}  // namespace

StatusNotifierWatch::StatusNotifierWatch()
    : watcher_(kWatcher, QDBusConnection::sessionBus(),
               QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration) {
    // A watcher that has just appeared may have no host yet, so it is asked; one that has gone can
    // have none, so no call is needed.
    connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { set(false); });
    auto bus = QDBusConnection::sessionBus();
    // The slot is looked up by its text at run time, so hostsChanged must stay a slot of that name
    // without arguments.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(kWatcher, kWatcherPath, kWatcher, QLatin1String(signal), this, SLOT(hostsChanged()));
    // Asked once at start and waited for: the tray icon is made, or not, right after.
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // The watcher's bus name is also its interface name, so one constant serves for both.
    call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    if (!bus.interface() || !bus.interface()->isServiceRegistered(kWatcher)) return;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    // The property arrives wrapped in a variant. The field is set directly, so this first answer
    // does not run the callback.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        registered_ = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

void StatusNotifierWatch::hostsChanged() { ask(); }

void StatusNotifierWatch::ask() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // As a child of this object the pending call is destroyed with it, so the handler below cannot
    // run on a dead object.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        // An error or a timeout counts as no host.
        QDBusPendingReply<QDBusVariant> reply = *pending;
        set(!reply.isError() && reply.value().variant().toBool());
    });
}

void StatusNotifierWatch::set(bool registered) {
    if (registered == registered_) return;
    // Stored before the callback, so that code reading the state from there sees the new value.
    registered_ = registered;
    if (changed_) changed_();
}

}  // namespace tarnlow::lnx
