#include "platform/linux/qt/SingleInstance.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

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

std::string SingleInstance::hintedMethodName(Command command) {
    return std::string(methodName(command)) + "WithHints";
}

std::int64_t SingleInstance::monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Answer::NoBus;
    const QString name = QString::fromStdString(serviceName_);
    auto registered = bus.interface()->isServiceRegistered(name);
    if (registered.isValid() && !registered.value()) return Answer::NoInstance;
    if (hints.deadline == 0)
        hints.deadline = monotonicNow() + std::int64_t{timeoutMs > kReplyMarginMs ? timeoutMs - kReplyMarginMs : 0} * 1000;
    QVariantMap wire;
    wire.insert(QStringLiteral("deadline"), QVariant::fromValue(qlonglong{hints.deadline}));
    for (const auto& [key, text] : hints.texts)
        wire.insert(QString::fromStdString(key), QString::fromStdString(text));
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface),
                                                       QString::fromStdString(hintedMethodName(command)));
    call << wire;
    // The wait ends by our own clock, after the deadline and the reply's way back: never while
    // the instance may still take the call.
    const std::int64_t giveUpAt = hints.deadline + std::int64_t{kReplyMarginMs} * 1000;
    QDBusMessage reply = waitForReply(bus, call, giveUpAt);
    if (reply.type() != QDBusMessage::ReplyMessage && QDBusError(reply).type() == QDBusError::UnknownMethod) {
        // A Tarnlow from before the hints: the plain method, in what time is left.
        reply = waitForReply(bus,
                             QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath),
                                                            QString::fromLatin1(kInterface),
                                                            QString::fromLatin1(methodName(command))),
                             giveUpAt);
    }
    if (reply.type() == QDBusMessage::ReplyMessage) return Answer::Done;
    if (reply.errorName() == QLatin1String(kLateError)) return Answer::NoAnswer;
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

QDBusMessage SingleInstance::waitForReply(QDBusConnection& bus, const QDBusMessage& call, std::int64_t giveUpAt) {
    const std::int64_t left = giveUpAt - monotonicNow();
    if (left <= 0) return call.createErrorReply(QDBusError::NoReply, QStringLiteral("no time left"));
    // The bus's own limit comes later than ours.
    QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(left / 1000) + kReplyMarginMs);
    // (The bus's own thread takes the reply: nothing of this program's runs meanwhile.)
    while (!pending.isFinished() && monotonicNow() < giveUpAt) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!pending.isFinished()) return call.createErrorReply(QDBusError::NoReply, QStringLiteral("no answer in time"));
    return pending.reply();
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
