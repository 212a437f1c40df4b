#include "platform/linux/qt/ActivationToken.h"

#include <cstdlib>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>

#include "platform/linux/qt/ActivationTokenService.h"

namespace tarnlow::lnx {

namespace {

constexpr const char* kToken = "XDG_ACTIVATION_TOKEN";
constexpr const char* kStartupId = "DESKTOP_STARTUP_ID";

std::optional<std::string>& given() {
    static std::optional<std::string> token;
    return token;
}

}  // namespace

std::optional<std::string> ActivationToken::fromEnvironment() {
    for (const char* name : {kToken, kStartupId})
        if (const char* value = std::getenv(name); value && *value) return std::string(value);
    return std::nullopt;
}

bool ActivationToken::offer() {
    static ActivationTokenService service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.registerObject(QString::fromLatin1(kObjectPath), &service, QDBusConnection::ExportAllSlots);
}

bool ActivationToken::send(const std::string& serviceName, const std::string& token, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || token.empty()) return false;
    auto call = QDBusMessage::createMethodCall(QString::fromStdString(serviceName), QString::fromLatin1(kObjectPath),
                                               QString::fromLatin1(kInterface), QStringLiteral("Give"));
    call << QString::fromStdString(token);
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void ActivationToken::give(const std::string& token) {
    if (token.empty()) return;
    given() = token;
    qputenv(kToken, QByteArray::fromStdString(token));
}

std::optional<std::string> ActivationToken::take() {
    auto token = std::move(given());
    given().reset();
    // Used by Qt already, or to be used by the caller: no other window gets it.
    qunsetenv(kToken);
    return token;
}

}  // namespace tarnlow::lnx
