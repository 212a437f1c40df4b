#include "platform/linux/qt/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "platform/linux/qt/SingleInstanceService.h"

namespace tarnlow::lnx {

namespace {
constexpr int kReopenTimeoutMs = 5000;
}

SingleInstance::SingleInstance(std::string serviceName) : serviceName_(std::move(serviceName)) {}

SingleInstance::~SingleInstance() {
    if (!claimed_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    bus.unregisterService(QString::fromStdString(serviceName_));
}

bool SingleInstance::claim() {
    if (claimed_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true;  // no session bus: nothing to share it with
    if (!service_) service_ = std::make_unique<SingleInstanceService>([this] {
        if (handler_) handler_();
    });
    // The object is in place before the name is taken, so a caller that sees the name can call.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), service_.get(),
                            QDBusConnection::ExportAllSlots))
        return true;
    auto reply = bus.interface()->registerService(QString::fromStdString(serviceName_),
                                                  QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        claimed_ = true;
        return true;
    }
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    // Only a name held by someone else means another instance; a bus error lets this one run.
    if (!reply.isValid()) return true;
    return false;
}

bool SingleInstance::askRunningInstanceToReopen() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(serviceName_),
                                                       QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface),
                                                       QStringLiteral("Reopen"));
    QDBusMessage reply = bus.call(call, QDBus::Block, kReopenTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::setReopenHandler(std::function<void()> handler) { handler_ = std::move(handler); }

}  // namespace tarnlow::lnx
