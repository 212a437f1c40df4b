#include "platform/linux/wayland/AtspiFrameEvents.h"

#include <cstdlib>

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "platform/linux/atspi/AtspiBackend.h"
#include "platform/linux/wayland/ActiveFrameQuery.h"

namespace tarnlow::lnx {

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kWindowInterface = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kObjectInterface = QStringLiteral("org.a11y.atspi.Event.Object");
// How long an object's answer about its role is waited for: an activation that late is stale.
constexpr int kRoleTimeoutMs = 500;
// Objects remembered as toplevels or not, at most; forgotten all at once when more come.
constexpr std::size_t kKeptObjects = 4096;
// Questions about roles under way at most.
constexpr std::size_t kRoleQuestions = 64;

ObjectRef sourceOf(const QDBusMessage& message) {
    return ObjectRef{message.service().toStdString(), message.path().toStdString()};
}

}  // namespace

AtspiFrameEvents::AtspiFrameEvents(Sink sink, LogSink log)
    : sink_(std::move(sink)), log_(std::move(log)),
      busLauncher_(QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus(),
                   QDBusServiceWatcher::WatchForOwnerChange) {
    // The accessibility bus comes (again) with its launcher: a bus started anew has every
    // application anew on it.
    connect(&busLauncher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty()) return;
                say("the accessibility bus started anew: following the window in front there");
                stop();
                if (start() && connected_) connected_();
            });
}

AtspiFrameEvents::~AtspiFrameEvents() { stop(); }

void AtspiFrameEvents::stop() {
    if (!started_) return;
    QDBusConnection::disconnectFromBus(connectionName_);
    started_ = false;
    // What the applications on the old bus told is of no window any longer.
    std::unordered_set<std::string> buses;
    for (const auto& frame : toplevels_) buses.insert(frame.bus);
    toplevels_.clear();
    notToplevels_.clear();
    waiting_.clear();
    for (const auto& bus : buses)
        if (sink_) sink_(FrameEvent{FrameEvent::Kind::AppGone, ObjectRef{bus, {}}});
}

void AtspiFrameEvents::say(const std::string& message) const {
    if (log_) log_(message);
}

bool AtspiFrameEvents::start() {
    if (started_) return true;
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kRequestTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
    }
    if (address.isEmpty()) {
        say("the accessibility bus cannot be reached: the window in front cannot be followed");
        return false;
    }
    // A name of its own for each connection: a connection given up may linger in Qt a while.
    connectionName_ = QStringLiteral("tarnlow-frame-events-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(++connections_);
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName_);
        say("the accessibility bus at " + address.toStdString() +
            " does not accept a connection: the window in front cannot be followed");
        return false;
    }
    started_ = true;
    bool ok = true;
    for (const char* member : {"Activate", "Deactivate", "Destroy"})
        ok &= bus.connect(QString(), QString(), kWindowInterface, QLatin1String(member), this,
                          SLOT(onWindowEvent(QDBusMessage)));
    ok &= bus.connect(QString(), QString(), kObjectInterface, QStringLiteral("StateChanged"),
                      {QStringLiteral("active")}, QString(), this, SLOT(onStateChanged(QDBusMessage)));
    ok &= bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                      SLOT(onNameOwnerChanged(QString, QString, QString)));
    if (!ok) say("the accessibility bus refused to send some window events: the window in front may be missed");
    // The toolkits send only the events somebody registered for.
    for (const char* event : {"window:activate", "window:deactivate", "window:destroy", "object:state-changed:active"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kRegistry, kRegistryPath, kRegistry, QStringLiteral("RegisterEvent"));
        call << QString::fromLatin1(event);
        bus.asyncCall(call, kRequestTimeoutMs);
    }
    return true;
}

void AtspiFrameEvents::knowToplevel(const ObjectRef& frame) {
    if (toplevels_.size() >= kKeptObjects) toplevels_.clear();
    toplevels_.insert(frame);
    notToplevels_.erase(frame);
}

void AtspiFrameEvents::onWindowEvent(const QDBusMessage& message) {
    const ObjectRef source = sourceOf(message);
    if (source.bus.empty() || source.path.empty()) return;
    const QString member = message.member();
    if (member == QLatin1String("Activate")) {
        activated(source);
        return;
    }
    waiting_.erase(source);
    if (member == QLatin1String("Destroy")) {
        toplevels_.erase(source);
        notToplevels_.erase(source);
        if (sink_) sink_(FrameEvent{FrameEvent::Kind::Destroyed, source});
    } else if (sink_) {
        sink_(FrameEvent{FrameEvent::Kind::Deactivated, source});
    }
}

void AtspiFrameEvents::activated(const ObjectRef& source) {
    // A toolkit's menus and tooltips are windows too (Qt activates its menus' windows): only a
    // frame, window or dialog is a window in front.
    if (toplevels_.count(source)) {
        if (sink_) sink_(FrameEvent{FrameEvent::Kind::Activated, source});
    } else if (!notToplevels_.count(source)) {
        askRole(source);
    }
}

void AtspiFrameEvents::onStateChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("active")) return;
    const ObjectRef source = sourceOf(message);
    if (source.bus.empty() || source.path.empty()) return;
    const bool active = arguments.at(1).toInt() != 0;
    if (!active) {
        // Harmless for an object that was never active in front; cancels an activation that
        // waits for its role.
        waiting_.erase(source);
        if (sink_) sink_(FrameEvent{FrameEvent::Kind::Deactivated, source});
        return;
    }
    activated(source);
}

void AtspiFrameEvents::askRole(const ObjectRef& object) {
    // An application that announces ever new objects active gets no more questions meanwhile.
    if (waiting_.size() >= kRoleQuestions && !waiting_.count(object)) {
        if (!flooded_) say("too many objects announce themselves active at once: some are left out");
        flooded_ = true;
        return;
    }
    flooded_ = false;
    QDBusConnection bus(connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(object.bus), QString::fromStdString(object.path),
                                                       QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
    const unsigned number = ++asked_;
    waiting_[object] = number;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRoleTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, object, number] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        auto it = waiting_.find(object);
        const bool stillWaiting = it != waiting_.end() && it->second == number;
        if (stillWaiting) waiting_.erase(it);
        if (reply.isError()) return;
        if (!isToplevelRole(reply.value())) {
            if (notToplevels_.size() >= kKeptObjects) notToplevels_.clear();
            notToplevels_.insert(object);
            return;
        }
        knowToplevel(object);
        if (stillWaiting && sink_) sink_(FrameEvent{FrameEvent::Kind::Activated, object});
    });
}

void AtspiFrameEvents::onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
    // A unique name that lost its owner: the application left.
    if (!name.startsWith(QLatin1Char(':')) || oldOwner.isEmpty() || !newOwner.isEmpty()) return;
    const std::string bus = name.toStdString();
    std::erase_if(toplevels_, [&](const ObjectRef& r) { return r.bus == bus; });
    std::erase_if(notToplevels_, [&](const ObjectRef& r) { return r.bus == bus; });
    std::erase_if(waiting_, [&](const auto& w) { return w.first.bus == bus; });
    if (sink_) sink_(FrameEvent{FrameEvent::Kind::AppGone, ObjectRef{bus, {}}});
}

}  // namespace tarnlow::lnx
