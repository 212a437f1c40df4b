#pragma once

#include <memory>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

// Owning handles of libdbus objects.
struct MessageDeleter {
    void operator()(DBusMessage* m) const {
        if (m) dbus_message_unref(m);
    }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// A private connection of ours: closed (as libdbus demands of private ones) and released at the end.
struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        if (!c) return;
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using PrivateConnection = std::unique_ptr<DBusConnection, ConnectionCloser>;

}  // namespace tarnlow::lnx
