#include "platform/linux/qt/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/linux/qt/SingleInstanceService.h"

namespace tarnlow::lnx {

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
    if (!service_)
        service_ = std::make_unique<SingleInstanceService>([this](Command command, const CallHints& hints) {
            if (handler_) handler_(command, hints);
        });
    service_->setLog(log_);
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

SingleInstance::Answer SingleInstance::send(Command command, CallHints hints, int timeoutMs) const {
    return InstanceClient(serviceName_).send(command, std::move(hints), timeoutMs);
}

void SingleInstance::setLog(Log* log) {
    log_ = log;
    if (service_) service_->setLog(log);
}

void SingleInstance::setCommandHandler(CommandHandler handler) {
    handler_ = std::move(handler);
}

void SingleInstance::setReopenHandler(std::function<void()> handler) {
    if (!handler) {
        handler_ = nullptr;
        return;
    }
    handler_ = [handler = std::move(handler)](Command command, const CallHints&) {
        if (command == Command::Reopen) handler();
    };
}

}  // namespace tarnlow::lnx
