// Tarnlow as one program that links Qt, as it was built before its commands were sent without
// the toolkit: the reference beside which bench/hotkey_popup_latency.py times `tarnlow popup`.
// `linked_tarnlow popup` goes the old way (the translations, a QCoreApplication, a call over
// Qt's D-Bus module after asking whether the name is held); anything else runs the program.

#include <chrono>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include "app/main/ProgramStart.h"
#include "platform/linux/qt/QtTranslation.h"

namespace {

using tarnlow::lnx::InstanceClient;

int popup(int argc, char** argv) {
    tarnlow::lnx::QtTranslation translation(tarnlow::lnx::QtTranslation::programFolders());
    tarnlow::setTranslator(&translation);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return tarnlow_program_main(argc, argv, nullptr);
    const QString name = QString::fromLatin1(InstanceClient::kServiceName);
    auto registered = bus.interface()->isServiceRegistered(name);
    if (registered.isValid() && !registered.value()) return tarnlow_program_main(argc, argv, nullptr);
    const auto hints = InstanceClient::hintsFromEnvironment(InstanceClient::Command::Popup);
    QVariantMap wire;
    const std::int64_t deadline =
        InstanceClient::monotonicNow() + std::int64_t{InstanceClient::kCallTimeoutMs - InstanceClient::kReplyMarginMs} * 1000;
    wire.insert(QStringLiteral("deadline"), QVariant::fromValue(qlonglong{deadline}));
    for (const auto& [key, text] : hints.texts) wire.insert(QString::fromStdString(key), QString::fromStdString(text));
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(InstanceClient::kObjectPath),
                                                       QString::fromLatin1(InstanceClient::kInterface),
                                                       QStringLiteral("PopupWithHints"));
    call << wire;
    QDBusPendingCall pending = bus.asyncCall(call, InstanceClient::kCallTimeoutMs);
    while (!pending.isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pending.isError() ? tarnlow_program_main(argc, argv, nullptr) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "popup") == 0) return popup(argc, argv);
    return tarnlow_program_main(argc, argv, nullptr);
}
