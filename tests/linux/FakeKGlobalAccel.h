/*
 * Plays the service's side of D-Bus for a client under test. start() connects and claims the
 * service's name, then a thread of its own answers method calls while the test's thread sets up
 * conflicts, reads back keys and presses them. Both threads meet in one map from
 * "component/action" to keys, guarded by a mutex. A setShortcut call changes that map, and press()
 * searches it to choose the component to signal, so start() must have succeeded before press().
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

// KDE's global shortcut service on a bus of the test's own (org.kde.kglobalaccel): keeps the
// keys set for each action of each component, refuses keys that other actions hold, and sends
// the component's globalShortcutPressed for a press of a key it holds.
class FakeKGlobalAccel {
public:
    FakeKGlobalAccel() = default;
    ~FakeKGlobalAccel() {
        // The thread uses the connection, so it is joined before the close. After a failed start()
        // there may be a connection but no thread, hence the two separate checks.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    FakeKGlobalAccel(const FakeKGlobalAccel&) = delete;
    FakeKGlobalAccel& operator=(const FakeKGlobalAccel&) = delete;

    bool start(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        // libdbus wants a private connection closed by its owner before the last unref, as the
        // destructor does. Opening by address does not introduce it to the bus, so
        // dbus_bus_register has to come before the name request.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        // Each step runs only if the one before worked. Without queueing, a name that already has
        // an owner makes start() return false instead of waiting behind that owner.
        const bool ok = connection_ && dbus_bus_register(connection_, &error) &&
                        dbus_bus_request_name(connection_, "org.kde.kglobalaccel", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                              &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free(&error);
        if (ok) thread_ = std::thread([this] { serve(); });
        return ok;
    }

    // Keys another program's action holds.
    void holdForOther(int key) {
        std::lock_guard lock(mutex_);
        keys_["other/action"] = {key};
    }
    // The keys of Tarnlow's actions, by action.
    std::map<std::string, std::vector<int>> tarnlowKeys() {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::vector<int>> ours;
        // The prefix is 8 characters, so "tarnlow/zoom" becomes "zoom". An action whose keys were
        // all refused has an empty list and is left out.
        for (const auto& [action, keys] : keys_)
            if (action.rfind("tarnlow/", 0) == 0 && !keys.empty()) ours[action.substr(8)] = keys;
        return ours;
    }
    std::vector<int> otherKeys() {
        std::lock_guard lock(mutex_);
        return keys_["other/action"];
    }
    // Sends the pressed signal of the action that holds the key; false if none does.
    bool press(int key) {
        std::lock_guard lock(mutex_);
        // The first holder in map order wins. answer() gives no action a key that another holds,
        // but holdForOther() takes one without asking, and "other/action" sorts before
        // "tarnlow/...".
        for (const auto& [action, keys] : keys_) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            const auto slash = action.find('/');
            const std::string component = action.substr(0, slash), name = action.substr(slash + 1);
            const std::string path = "/component/" + component;
            DBusMessage* signal = dbus_message_new_signal(path.c_str(), "org.kde.kglobalaccel.Component",
                                                          "globalShortcutPressed");
            const char* c = component.c_str();
            const char* n = name.c_str();
            dbus_int64_t timestamp = 1;
            dbus_message_append_args(signal, DBUS_TYPE_STRING, &c, DBUS_TYPE_STRING, &n, DBUS_TYPE_INT64,
                                     &timestamp, DBUS_TYPE_INVALID);
            dbus_connection_send(connection_, signal, nullptr);
            dbus_connection_flush(connection_);
            dbus_message_unref(signal);
            return true;
        }
        return false;
    }

private:
    static std::vector<std::string> strings(DBusMessageIter* iter) {
        std::vector<std::string> out;
        DBusMessageIter array;
        dbus_message_iter_recurse(iter, &array);
        while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&array, &s);
            out.emplace_back(s);
            dbus_message_iter_next(&array);
        }
        return out;
    }

    void answer(DBusMessage* call) {
        const std::string member = dbus_message_get_member(call) ? dbus_message_get_member(call) : "";
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter iter;
        dbus_message_iter_init(call, &iter);
        std::lock_guard lock(mutex_);
        if (member == "doRegister") {
        } else if (member == "getComponent") {
            const char* component = nullptr;
            dbus_message_iter_get_basic(&iter, &component);
            const std::string path = "/component/" + std::string(component);
            const char* p = path.c_str();
            dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        } else if (member == "setShortcut") {
            const auto id = strings(&iter);
            // strings() leaves iter on the first array, so it has to be moved on to the array of
            // keys.
            dbus_message_iter_next(&iter);
            std::vector<int> wanted, set;
            DBusMessageIter array;
            dbus_message_iter_recurse(&iter, &array);
            while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_INT32) {
                dbus_int32_t key = 0;
                dbus_message_iter_get_basic(&array, &key);
                wanted.push_back(key);
                dbus_message_iter_next(&array);
            }
            const std::string action = id.size() >= 2 ? id[0] + "/" + id[1] : "";
            // Keeps the wanted keys that no other action holds; the action's own earlier keys do
            // not count against it. With 5 held by other/action, a wish for {5, 9} stores and
            // answers {9}.
            for (int key : wanted) {
                bool held = false;
                for (const auto& [other, keys] : keys_)
                    held = held || (other != action && std::find(keys.begin(), keys.end(), key) != keys.end());
                if (!held) set.push_back(key);
            }
            keys_[action] = set;
            DBusMessageIter out, list;
            dbus_message_iter_init_append(reply, &out);
            dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "i", &list);
            for (dbus_int32_t key : set) dbus_message_iter_append_basic(&list, DBUS_TYPE_INT32, &key);
            dbus_message_iter_close_container(&out, &list);
        } else {
            dbus_message_unref(reply);
            reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member.c_str());
        }
        dbus_connection_send(connection_, reply, nullptr);
        dbus_message_unref(reply);
    }

    void serve() {
        while (!stop_ && dbus_connection_read_write(connection_, 10)) {
            // One read can bring several messages, so the queue is emptied before waiting again.
            // Messages other than calls, such as the bus's own signals, are dropped.
            while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(m);
                dbus_message_unref(m);
            }
        }
    }

    DBusConnection* connection_ = nullptr;
    std::map<std::string, std::vector<int>> keys_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace tarnlow::lnx
