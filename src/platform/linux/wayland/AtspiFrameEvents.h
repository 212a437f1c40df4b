#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include "platform/linux/atspi/AtspiNode.h"
#include "platform/linux/wayland/FrameEvent.h"

namespace tarnlow::lnx {

// Hears on the accessibility bus what the toplevels tell of their activation (window:activate,
// window:deactivate, window:destroy, object:state-changed:active) and which applications leave
// it, and hands each on as a FrameEvent, on the main thread. The registry is told that these
// events are listened to, so that the toolkits send them.
//
// Other objects than toplevels send activations too (a list's active row, a Qt menu's window):
// an object not yet known as a toplevel is asked its role first, without waiting for the
// answer, and its activation handed on with the answer; a deactivation meanwhile cancels it.
class AtspiFrameEvents : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const FrameEvent&)>;
    using LogSink = std::function<void(const std::string&)>;

    AtspiFrameEvents(Sink sink, LogSink log);
    ~AtspiFrameEvents() override;

    // Connects to the accessibility bus (AT_SPI_BUS_ADDRESS, else the one the session bus
    // names); false, with a message in the log, when it cannot be reached. When the bus's
    // launcher starts (again) later, connects to the new bus: the applications known so far are
    // told gone, and `connected` is called.
    bool start();
    void setConnected(std::function<void()> connected) { connected_ = std::move(connected); }
    // The toplevel is one: its activations are handed on at once.
    void knowToplevel(const ObjectRef& frame);

private slots:
    void onWindowEvent(const QDBusMessage& message);
    void onStateChanged(const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void activated(const ObjectRef& source);
    void askRole(const ObjectRef& object);
    void stop();
    void say(const std::string& message) const;

    Sink sink_;
    LogSink log_;
    std::function<void()> connected_;
    QDBusServiceWatcher busLauncher_;
    QString connectionName_;
    unsigned connections_ = 0;
    bool started_ = false;
    std::unordered_set<ObjectRef, ObjectRefHash> toplevels_;
    std::unordered_set<ObjectRef, ObjectRefHash> notToplevels_;
    // Activations waiting for the object's role, by object: the number of the question.
    std::unordered_map<ObjectRef, unsigned, ObjectRefHash> waiting_;
    unsigned asked_ = 0;
    bool flooded_ = false;
};

}  // namespace tarnlow::lnx
