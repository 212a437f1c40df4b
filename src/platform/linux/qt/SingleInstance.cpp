#include "platform/linux/qt/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include "platform/linux/qt/SingleInstanceService.h"

namespace tarnlow::lnx {

SingleInstance::SingleInstance(std::string serviceName) : serviceName_(std::move(serviceName)) {}

SingleInstance::~SingleInstance() {
    if (!claimed_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    bus.unregisterService(QString::fromStdString(serviceName_));
}

const char* SingleInstance::methodName(Command command) {
    switch (command) {
        case Command::Reopen: return "Reopen";
        case Command::Popup: return "Popup";
        case Command::Preferences: return "Preferences";
        case Command::Quit: return "Quit";
    }
    return "Reopen";
}

bool SingleInstance::claim() {
    if (claimed_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true;  // no session bus: nothing to share it with
    if (!service_) service_ = std::make_unique<SingleInstanceService>([this](Command command) {
        if (handler_) handler_(command);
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

SingleInstance::Answer SingleInstance::send(Command command, int timeoutMs) const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Answer::NoBus;
    const QString name = QString::fromStdString(serviceName_);
    auto registered = bus.interface()->isServiceRegistered(name);
    if (registered.isValid() && !registered.value()) return Answer::NoInstance;
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface),
                                                       QString::fromLatin1(methodName(command)));
    QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return Answer::Done;
    switch (QDBusError(reply).type()) {
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return Answer::NoAnswer;
        case QDBusError::ServiceUnknown:
            return Answer::NoInstance;  // it went away meanwhile
        case QDBusError::Disconnected:
            return Answer::NoBus;
        default:
            return Answer::Refused;
    }
}

void SingleInstance::setCommandHandler(std::function<void(Command)> handler) {
    handler_ = std::move(handler);
}

void SingleInstance::setReopenHandler(std::function<void()> handler) {
    if (!handler) {
        handler_ = nullptr;
        return;
    }
    handler_ = [handler = std::move(handler)](Command command) {
        if (command == Command::Reopen) handler();
    };
}

}  // namespace tarnlow::lnx
