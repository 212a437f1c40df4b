#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <string>
#include <vector>

#include "platform/linux/atspi/AtspiNode.h"
#include "platform/linux/wayland/AtspiFrameEvents.h"
#include "QtEvents.h"

using qtevents::eventually;
using tarnlow::lnx::AtspiFrameEvents;
using tarnlow::lnx::FrameEvent;
using tarnlow::lnx::ObjectRef;
namespace atspiRole = tarnlow::lnx::atspiRole;

namespace {

// An application on the bus: its objects answer their role, and it sends what the toolkits
// send when a window gains or loses the focus.
class FakeToolkit : public QDBusVirtualObject {
public:
    explicit FakeToolkit(const QString& address) : bus_(QDBusConnection::connectToBus(address, QStringLiteral("fake-toolkit"))) {
        bus_.registerVirtualObject(QStringLiteral("/org/a11y/atspi/accessible"), this, QDBusConnection::SubPath);
    }
    ~FakeToolkit() override { close(); }
    void close() {
        if (!bus_.isConnected()) return;
        bus_.unregisterObject(QStringLiteral("/org/a11y/atspi/accessible"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-toolkit"));
        bus_ = QDBusConnection(QStringLiteral("none"));
    }
    std::string name() const { return bus_.baseService().toStdString(); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetRole")) return false;
        const uint role = message.path().endsWith(QLatin1String("cell")) ? 29u : atspiRole::kFrame;
        connection.send(message.createReply(QVariant::fromValue(role)));
        return true;
    }

    void window(const char* path, const char* member) {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Window"), member);
        signal << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        bus_.send(signal);
    }
    void state(const char* path, const char* which, int on) {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                         QStringLiteral("StateChanged"));
        signal << QString::fromLatin1(which) << on << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
};

std::string text(const FrameEvent& e) {
    const char* kinds[] = {"+", "-", "x", "!"};
    return kinds[static_cast<int>(e.kind)] + e.frame.path.substr(e.frame.path.rfind('/') + 1);
}

}  // namespace

TEST(AtspiFrameEvents, TheToplevelsActivationsComeInTheirOrderAndOthersAreLeftOut) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty());
    // The test's session bus serves as the accessibility bus.
    qputenv("AT_SPI_BUS_ADDRESS", address.toUtf8());
    std::vector<std::string> heard;
    std::string bus;
    AtspiFrameEvents events([&](const FrameEvent& e) { heard.push_back(text(e)); bus = e.frame.bus; },
                            [](const std::string&) {});
    ASSERT_TRUE(events.start());
    qunsetenv("AT_SPI_BUS_ADDRESS");

    FakeToolkit app(address);
    // A frame never heard of activates, in both ways at once: its role is asked first, and it
    // activates once. A state of another kind, and an object that is no toplevel, are nobody's
    // front window.
    app.window("/org/a11y/atspi/accessible/1", "Activate");
    app.state("/org/a11y/atspi/accessible/1", "active", 1);
    app.state("/org/a11y/atspi/accessible/1", "focused", 1);
    app.state("/org/a11y/atspi/accessible/cell", "active", 1);
    app.window("/org/a11y/atspi/accessible/menu-cell", "Activate");
    app.state("/org/a11y/atspi/accessible/2", "active", 1);
    ASSERT_TRUE(eventually([&] { return heard.size() >= 2; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(heard, (std::vector<std::string>{"+1", "+2"}));
    EXPECT_EQ(bus, app.name());

    // Now known, they come at once; deactivations of anything come at once.
    heard.clear();
    app.window("/org/a11y/atspi/accessible/1", "Activate");
    app.state("/org/a11y/atspi/accessible/2", "active", 0);
    app.state("/org/a11y/atspi/accessible/2", "active", 1);
    app.window("/org/a11y/atspi/accessible/1", "Deactivate");
    app.window("/org/a11y/atspi/accessible/1", "Destroy");
    ASSERT_TRUE(eventually([&] { return heard.size() >= 5; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"+1", "-2", "+2", "-1", "x1"}));

    // An activation that waits for the role is dropped when the object lets go meanwhile.
    heard.clear();
    app.state("/org/a11y/atspi/accessible/3", "active", 1);
    app.state("/org/a11y/atspi/accessible/3", "active", 0);
    app.window("/org/a11y/atspi/accessible/4", "Activate");
    ASSERT_TRUE(eventually([&] { return heard.size() >= 2; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(heard, (std::vector<std::string>{"-3", "+4"}));

    // The application leaves the bus.
    heard.clear();
    app.close();
    ASSERT_TRUE(eventually([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{"!"}));
    EXPECT_EQ(bus.empty(), false);
}

namespace {

// The accessibility bus's launcher as it starts (again): owns its name and tells the bus's
// address, from a thread of its own as another program would.
class FakeLauncher : public QDBusVirtualObject {
public:
    FakeLauncher(const QString& session, QString address)
        : address_(std::move(address)), bus_(QDBusConnection::connectToBus(session, QStringLiteral("fake-launcher"))) {
        moveToThread(&thread_);
        thread_.start();
        bus_.registerVirtualObject(QStringLiteral("/org/a11y/bus"), this);
        bus_.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~FakeLauncher() override {
        bus_.unregisterService(QStringLiteral("org.a11y.Bus"));
        bus_.unregisterObject(QStringLiteral("/org/a11y/bus"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-launcher"));
        thread_.quit();
        thread_.wait();
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetAddress")) return false;
        connection.send(message.createReply(address_));
        return true;
    }

private:
    QString address_;
    QDBusConnection bus_;
    QThread thread_;
};

}  // namespace

TEST(AtspiFrameEvents, ABusStartedAnewIsFollowedAndItsApplicationsAreNew) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty());
    qputenv("AT_SPI_BUS_ADDRESS", address.toUtf8());
    std::vector<std::string> heard;
    int connected = 0;
    std::string appBus;
    // The test's own connections that come and go on this bus are no applications of its.
    AtspiFrameEvents events(
        [&](const FrameEvent& e) {
            if (e.frame.bus == appBus) heard.push_back(text(e));
        },
        [](const std::string&) {});
    events.setConnected([&] { ++connected; });
    ASSERT_TRUE(events.start());
    // From now on the address is the launcher's to tell.
    qunsetenv("AT_SPI_BUS_ADDRESS");

    FakeToolkit app(address);
    appBus = app.name();
    app.window("/org/a11y/atspi/accessible/1", "Activate");
    ASSERT_TRUE(eventually([&] { return heard.size() >= 1; }));

    heard.clear();
    FakeLauncher launcher(address, address);
    ASSERT_TRUE(eventually([&] { return connected == 1; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"!"}));
    // Events come on the new connection; what was known of the toplevels is asked again.
    heard.clear();
    app.window("/org/a11y/atspi/accessible/1", "Activate");
    app.state("/org/a11y/atspi/accessible/cell", "active", 1);
    ASSERT_TRUE(eventually([&] { return !heard.empty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(heard, (std::vector<std::string>{"+1"}));
}
