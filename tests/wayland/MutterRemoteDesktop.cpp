/*
 * Drives keyboard and pointer through Mutter's remote desktop service on a private session bus
 * connection, and takes screenshots through GNOME Shell. The constructor sets up a session tied to
 * a screen cast, because absolute pointer positions refer to a cast stream; if that fails it
 * starts a session without one and moves the pointer relatively. Each event is a D-Bus call that
 * waits for its reply. Failures are gathered in failed_ until sync() reports them.
 */
#include "MutterRemoteDesktop.h"

#include <cstdarg>
#include <cstdio>
#include <dbus/dbus.h>
#include <stdexcept>

namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
// How long a call may block before it counts as failed, in milliseconds.
constexpr int kTimeoutMs = 30000;

DBusMessage* newCall(const char* service, const std::string& path, const char* interface, const char* method) {
    return dbus_message_new_method_call(service, path.c_str(), interface, method);
}

// Appends an empty a{sv}.
void appendEmptyOptions(DBusMessage* message) {
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_close_container(&args, &dict);
}

// Takes a null reply too, so the result of call() can be passed on unchecked; an empty string
// stands for both a failed call and a reply of another shape. The path is copied into a string
// because the pointer belongs to the reply, which the callers release next.
std::string objectPathOf(DBusMessage* reply) {
    const char* path = nullptr;
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID))
        return {};
    return path;
}

}  // namespace

MutterRemoteDesktop::MutterRemoteDesktop() {
    DBusError err;
    dbus_error_init(&err);
    bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!bus_) {
        // The message is copied before dbus_error_free() releases it.
        std::string message = err.message ? err.message : "no session bus";
        dbus_error_free(&err);
        throw std::runtime_error(message);
    }
    dbus_connection_set_exit_on_disconnect(bus_, false);
    std::string error;
    if (!startSession(true, error)) {
        std::fprintf(stderr, "virtual_input: no screen cast for the pointer (%s); moving it relatively\n",
                     error.c_str());
        // The first attempt may have created a session before it failed, so that one is ended
        // before a new one takes its place in session_.
        stopSession();
        if (!startSession(false, error)) throw std::runtime_error("remote desktop: " + error);
    }
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
    stopSession();
    // Comes after stopSession(), which still needs the connection, and before the unref, as a
    // private connection must be closed first.
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
}

// Goes step by step: create the session, read its id, create a cast session with that id, record a
// monitor, start. False can leave a session created but not started, with its path in session_ for
// stopSession() to end.
bool MutterRemoteDesktop::startSession(bool withScreenCast, std::string& error) {
    DBusMessage* reply = call(newCall(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                                      "CreateSession"),
                              error);
    session_ = objectPathOf(reply);
    if (reply) dbus_message_unref(reply);
    if (session_.empty()) return false;

    // An earlier attempt can fail at Start with stream_ already set. moveTo() chooses absolute
    // motion by stream_ alone, so an old path must not survive into a session without a cast.
    stream_.clear();
    if (withScreenCast) {
        // The screen cast session's id ties it to the remote desktop session.
        DBusMessage* get = newCall(kRemoteDesktop, session_, DBUS_INTERFACE_PROPERTIES, "Get");
        const char* interface = "org.gnome.Mutter.RemoteDesktop.Session";
        const char* property = "SessionId";
        dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
        reply = call(get, error);
        if (!reply) return false;
        std::string id;
        DBusMessageIter it, variant;
        // Get wraps the property in a variant, which has to be opened to reach the string.
        if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&it, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
                const char* value = nullptr;
                dbus_message_iter_get_basic(&variant, &value);
                // Copied, because the text belongs to the reply released below.
                id = value;
            }
        }
        dbus_message_unref(reply);

        DBusMessage* create = newCall(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession");
        DBusMessageIter args, dict, entry, value;
        dbus_message_iter_init_append(create, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
        // Builds the one option {"remote-desktop-session-id": id}; each container is closed before
        // the one around it.
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "remote-desktop-session-id";
        const char* idText = id.c_str();
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &idText);
        dbus_message_iter_close_container(&entry, &value);
        dbus_message_iter_close_container(&dict, &entry);
        dbus_message_iter_close_container(&args, &dict);
        reply = call(create, error);
        std::string castSession = objectPathOf(reply);
        if (reply) dbus_message_unref(reply);
        if (castSession.empty()) return false;

        // An empty connector name records the primary monitor.
        DBusMessage* record = newCall(kScreenCast, castSession, "org.gnome.Mutter.ScreenCast.Session",
                                      "RecordMonitor");
        const char* connector = "";
        // The connector and the options must be appended in this order, since D-Bus matches
        // arguments by position.
        dbus_message_append_args(record, DBUS_TYPE_STRING, &connector, DBUS_TYPE_INVALID);
        appendEmptyOptions(record);
        reply = call(record, error);
        stream_ = objectPathOf(reply);
        if (reply) dbus_message_unref(reply);
        if (stream_.empty()) return false;
    }

    // Starting comes last, when the cast has its stream, and the one call on the remote desktop
    // session serves both kinds of session.
    reply = call(newCall(kRemoteDesktop, session_, "org.gnome.Mutter.RemoteDesktop.Session", "Start"), error);
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

void MutterRemoteDesktop::stopSession() {
    // Makes a second call harmless: session_ is empty when none was created or it was already
    // stopped.
    if (session_.empty()) return;
    // A failed Stop changes nothing for the caller; the path is forgotten either way.
    std::string ignored;
    if (DBusMessage* reply =
            call(newCall(kRemoteDesktop, session_, "org.gnome.Mutter.RemoteDesktop.Session", "Stop"), ignored))
        dbus_message_unref(reply);
    session_.clear();
}

// Takes over the message and releases it on each way out, so callers never unref what they pass.
// The reply belongs to the caller, and null means that error has been set. The null check lets
// newCall() be passed straight in.
DBusMessage* MutterRemoteDesktop::call(DBusMessage* message, std::string& error) {
    if (!message) {
        error = "out of memory";
        return nullptr;
    }
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, message, kTimeoutMs, &err);
    dbus_message_unref(message);
    if (!reply) {
        error = err.message ? err.message : "no reply";
        dbus_error_free(&err);
    }
    return reply;
}

// Arguments come as pairs of a D-Bus type and the address of the value, ended by
// DBUS_TYPE_INVALID; without that end, libdbus would read on past the arguments. A failure is
// printed and noted for sync(), as the event methods return nothing.
void MutterRemoteDesktop::notify(const char* method, int firstType, ...) {
    DBusMessage* message = newCall(kRemoteDesktop, session_, "org.gnome.Mutter.RemoteDesktop.Session", method);
    va_list args;
    va_start(args, firstType);
    dbus_message_append_args_valist(message, firstType, args);
    va_end(args);
    std::string error;
    DBusMessage* reply = call(message, error);
    if (reply) {
        dbus_message_unref(reply);
    } else {
        std::fprintf(stderr, "virtual_input: %s: %s\n", method, error.c_str());
        failed_ = true;
    }
}

void MutterRemoteDesktop::key(std::uint32_t code, bool pressed) {
    // D-Bus reads four bytes through the address, more than a C++ bool holds, hence the copy into
    // a dbus_bool_t.
    dbus_bool_t state = pressed;
    notify("NotifyKeyboardKeycode", DBUS_TYPE_UINT32, &code, DBUS_TYPE_BOOLEAN, &state, DBUS_TYPE_INVALID);
}

void MutterRemoteDesktop::moveTo(double x, double y) {
    // With a stream, the position goes out as it is, and x_, y_ and placed_ are left alone.
    if (!stream_.empty()) {
        const char* stream = stream_.c_str();
        notify("NotifyPointerMotionAbsolute", DBUS_TYPE_STRING, &stream, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE,
               &y, DBUS_TYPE_INVALID);
        return;
    }
    if (!placed_) {
        // Into the top left corner, where the screen stops it; from there the position is known.
        double far = -100000;
        notify("NotifyPointerMotion", DBUS_TYPE_DOUBLE, &far, DBUS_TYPE_DOUBLE, &far, DBUS_TYPE_INVALID);
        x_ = y_ = 0;
        placed_ = true;
    }
    // After the corner, moveTo(300, 200) sends (300, 200), and moveTo(310, 190) next sends (10,
    // -10). This holds only while nothing else moves the pointer.
    double dx = x - x_, dy = y - y_;
    notify("NotifyPointerMotion", DBUS_TYPE_DOUBLE, &dx, DBUS_TYPE_DOUBLE, &dy, DBUS_TYPE_INVALID);
    x_ = x;
    y_ = y;
}

void MutterRemoteDesktop::button(std::uint32_t code, bool pressed) {
    // This method takes the button as a signed number, unlike the key code above, and the type
    // named in the call must fit the variable behind it.
    dbus_int32_t button = static_cast<dbus_int32_t>(code);
    dbus_bool_t state = pressed;
    notify("NotifyPointerButton", DBUS_TYPE_INT32, &button, DBUS_TYPE_BOOLEAN, &state, DBUS_TYPE_INVALID);
}

bool MutterRemoteDesktop::sync() {
    // Every notification waited for its reply; a failed one means the session is gone.
    bool ok = !failed_ && dbus_connection_get_is_connected(bus_);
    // Reset so that a failure is reported once; the next sync() answers for the events sent after
    // this one.
    failed_ = false;
    return ok;
}

bool MutterRemoteDesktop::screenshot(const std::string& path, std::string& error) {
    // The shell takes screenshots only for callers that own the screenshot tool's name.
    DBusError err;
    dbus_error_init(&err);
    // Without queueing, a name held by another program is refused at once. It isn't given back
    // here, so a second screenshot gets the answer "already owner", which counts as success too.
    int owned = dbus_bus_request_name(bus_, "org.gnome.Screenshot", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
    if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && owned != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
        // A taken name is a normal reply and not a D-Bus error, so err.message is null then and
        // the fixed text is used.
        error = err.message ? err.message : "the name org.gnome.Screenshot is taken";
        dbus_error_free(&err);
        return false;
    }
    DBusMessage* shot =
        newCall("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot", "Screenshot");
    dbus_bool_t cursor = false, flash = false;
    const char* file = path.c_str();
    dbus_message_append_args(shot, DBUS_TYPE_BOOLEAN, &cursor, DBUS_TYPE_BOOLEAN, &flash, DBUS_TYPE_STRING, &file,
                             DBUS_TYPE_INVALID);
    DBusMessage* reply = call(shot, error);
    if (!reply) return false;
    // Starts out false, so a reply whose arguments don't fit counts as a failure. The second value
    // is fetched but not needed; it points into the reply and is gone after the unref.
    dbus_bool_t success = false;
    const char* used = nullptr;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &success, DBUS_TYPE_STRING, &used, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    if (!success) error = "the shell took no screenshot";
    return success;
}
