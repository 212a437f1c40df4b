#include "platform/linux/atspi/DBusAtspiBackend.h"

#include <cstdlib>
#include <cstring>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kActionInterface = "org.a11y.atspi.Action";
constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";

struct MessageDeleter {
    void operator()(DBusMessage* m) const {
        if (m) dbus_message_unref(m);
    }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

struct ConnectionRef {
    DBusConnection* c = nullptr;
    explicit ConnectionRef(DBusConnection* connection) : c(connection) {}
    ~ConnectionRef() {
        if (c) dbus_connection_unref(c);
    }
    ConnectionRef(const ConnectionRef&) = delete;
    ConnectionRef& operator=(const ConnectionRef&) = delete;
    explicit operator bool() const { return c != nullptr; }
};

DBusMessage* methodCall(const std::string& bus, const std::string& path, const char* interface,
                        const char* method) {
    // Names from the bus are checked before use: libdbus aborts on invalid ones.
    if (!dbus_validate_bus_name(bus.c_str(), nullptr) || !dbus_validate_path(path.c_str(), nullptr))
        return nullptr;
    return dbus_message_new_method_call(bus.c_str(), path.c_str(), interface, method);
}

DBusMessage* propertyGet(const std::string& bus, const std::string& path, const char* interface,
                         const char* property) {
    DBusMessage* m = methodCall(bus, path, kPropertiesInterface, "Get");
    if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                    DBUS_TYPE_INVALID);
    return m;
}

bool readObjectRef(DBusMessageIter* structIter, ObjectRef& ref) {
    if (dbus_message_iter_get_arg_type(structIter) != DBUS_TYPE_STRUCT) return false;
    DBusMessageIter fields;
    dbus_message_iter_recurse(structIter, &fields);
    const char* bus = nullptr;
    const char* path = nullptr;
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return false;
    dbus_message_iter_get_basic(&fields, &bus);
    if (!dbus_message_iter_next(&fields) || dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH)
        return false;
    dbus_message_iter_get_basic(&fields, &path);
    ref.bus = bus;
    ref.path = path;
    return true;
}

bool readObjectRefs(DBusMessage* reply, std::vector<ObjectRef>& refs) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter items;
    dbus_message_iter_recurse(&iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
        ObjectRef ref;
        if (!readObjectRef(&items, ref)) return false;
        // An object without a path is AT-SPI's null reference.
        if (ref.path != "/org/a11y/atspi/null") refs.push_back(std::move(ref));
        dbus_message_iter_next(&items);
    }
    return true;
}

template <class T>
bool readBasic(DBusMessage* reply, int type, T& value) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != type)
        return false;
    dbus_message_iter_get_basic(&iter, &value);
    return true;
}

bool readString(DBusMessage* reply, std::string& text) {
    const char* s = nullptr;
    if (!readBasic(reply, DBUS_TYPE_STRING, s)) return false;
    text = s;
    return true;
}

// A variant reply of Properties.Get.
bool readVariant(DBusMessage* reply, DBusMessageIter& inner) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return false;
    dbus_message_iter_recurse(&iter, &inner);
    return true;
}

bool readStates(DBusMessage* reply, std::uint64_t& states) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter words;
    dbus_message_iter_recurse(&iter, &words);
    states = 0;
    for (int i = 0; i < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++i) {
        dbus_uint32_t word = 0;
        dbus_message_iter_get_basic(&words, &word);
        states |= static_cast<std::uint64_t>(word) << (32 * i);
        dbus_message_iter_next(&words);
    }
    return true;
}

// Name and ChildCount out of Properties.GetAll of the Accessible interface.
bool readAccessibleProperties(DBusMessage* reply, NodeInfo& node) {
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&iter, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            if (dbus_message_iter_next(&entry) && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                DBusMessageIter value;
                dbus_message_iter_recurse(&entry, &value);
                const int type = dbus_message_iter_get_arg_type(&value);
                if (std::strcmp(key, "Name") == 0 && type == DBUS_TYPE_STRING) {
                    const char* s = nullptr;
                    dbus_message_iter_get_basic(&value, &s);
                    node.name = s;
                } else if (std::strcmp(key, "ChildCount") == 0 && type == DBUS_TYPE_INT32) {
                    dbus_int32_t n = 0;
                    dbus_message_iter_get_basic(&value, &n);
                    node.childCount = n;
                }
            }
        }
        dbus_message_iter_next(&entries);
    }
    return true;
}

AXError errorOf(DBusMessage* reply) {
    const char* name = dbus_message_get_error_name(reply);
    const char* text = nullptr;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    const std::string n = name ? name : "";
    if (n == DBUS_ERROR_NO_REPLY || n == DBUS_ERROR_TIMEOUT || n == DBUS_ERROR_TIMED_OUT) {
        // The bus answers for a peer that quit with a pending request: that element is gone.
        if (text && std::strstr(text, "disconnected")) return AXError::InvalidElement;
        return AXError::CannotComplete;
    }
    if (n == DBUS_ERROR_SERVICE_UNKNOWN || n == DBUS_ERROR_NAME_HAS_NO_OWNER ||
        n == "org.freedesktop.DBus.Error.UnknownObject")
        return AXError::InvalidElement;
    if (n == DBUS_ERROR_UNKNOWN_METHOD || n == "org.freedesktop.DBus.Error.UnknownInterface" ||
        n == "org.freedesktop.DBus.Error.UnknownProperty")
        return AXError::AttributeUnsupported;
    if (n == DBUS_ERROR_DISCONNECTED) return AXError::CannotComplete;
    return AXError::Failure;
}

DBusConnection* openBus(const char* address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address, &error);
    if (!c) {
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    if (!dbus_bus_register(c, &error)) {
        dbus_error_free(&error);
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return nullptr;
    }
    return c;
}

void closeBus(DBusConnection*& c) {
    if (!c) return;
    dbus_connection_close(c);
    dbus_connection_unref(c);
    c = nullptr;
}

// Nothing else is meant for us; drop what queued up (the bus's NameAcquired and the like).
void drop(DBusConnection* c) {
    while (dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS)
        dbus_connection_dispatch(c);
}

}  // namespace

struct DBusAtspiBackend::Pending {
    DBusPendingCall* call = nullptr;
    DBusConnection* peer = nullptr;  // a reference while the request goes over a peer connection
    std::string bus;
    AXError early = AXError::Success;  // set when nothing was sent
};

DBusAtspiBackend::DBusAtspiBackend() { dbus_threads_init_default(); }

DBusAtspiBackend::~DBusAtspiBackend() {
    for (auto& [bus, peer] : peers_) {
        if (!peer) continue;
        dbus_connection_close(peer);
        dbus_connection_unref(peer);
    }
    closeBus(a11y_);
    closeBus(session_);
}

std::shared_ptr<DBusAtspiBackend> DBusAtspiBackend::shared() {
    static std::shared_ptr<DBusAtspiBackend> backend = std::make_shared<DBusAtspiBackend>();
    return backend;
}

DBusConnection* DBusAtspiBackend::sessionBus() {
    std::lock_guard lock(mutex_);
    if (session_ && !dbus_connection_get_is_connected(session_)) closeBus(session_);
    if (!session_) {
        // Only the address we are given: no autolaunch of a bus of our own.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address) return nullptr;
        session_ = openBus(address);
        if (!session_) return nullptr;
    }
    return dbus_connection_ref(session_);
}

DBusConnection* DBusAtspiBackend::accessibilityBus() {
    {
        std::lock_guard lock(mutex_);
        if (a11y_ && dbus_connection_get_is_connected(a11y_)) return dbus_connection_ref(a11y_);
        closeBus(a11y_);
    }
    std::string address;
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) {
        address = env;
    } else {
        ConnectionRef session(sessionBus());
        if (!session) return nullptr;
        DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress");
        if (!m) return nullptr;
        Pending pending = send(session.c, m, "org.a11y.Bus");
        DBusMessage* reply = nullptr;
        if (wait(pending, reply) != AXError::Success) return nullptr;
        Message owned(reply);
        if (!readString(reply, address) || address.empty()) return nullptr;
    }
    DBusConnection* c = openBus(address.c_str());
    if (!c) return nullptr;
    std::lock_guard lock(mutex_);
    if (a11y_) {
        // Another thread connected meanwhile: keep one connection.
        closeBus(c);
    } else {
        a11y_ = c;
    }
    return dbus_connection_ref(a11y_);
}

bool DBusAtspiBackend::connect() {
    ConnectionRef c(accessibilityBus());
    return static_cast<bool>(c);
}

bool DBusAtspiBackend::stalled(const std::string& bus) {
    std::lock_guard lock(stallMutex_);
    auto it = stalledUntil_.find(bus);
    if (it == stalledUntil_.end()) return false;
    if (std::chrono::steady_clock::now() < it->second) return true;
    stalledUntil_.erase(it);
    return false;
}

void DBusAtspiBackend::noteTimeout(const std::string& bus) {
    std::lock_guard lock(stallMutex_);
    stalledUntil_[bus] =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
}

DBusConnection* DBusAtspiBackend::peerFor(const std::string& bus) {
    if (bus.empty() || bus[0] != ':') return nullptr;
    {
        std::lock_guard lock(peerMutex_);
        auto it = peers_.find(bus);
        if (it != peers_.end()) {
            if (!it->second) return nullptr;
            if (dbus_connection_get_is_connected(it->second)) return dbus_connection_ref(it->second);
            // The application went away: its name on the bus tells the rest.
            dbus_connection_close(it->second);
            dbus_connection_unref(it->second);
            it->second = nullptr;
            return nullptr;
        }
        if (peers_.size() > 256) {
            for (auto p = peers_.begin(); p != peers_.end();) {
                if (p->second && dbus_connection_get_is_connected(p->second)) {
                    ++p;
                    continue;
                }
                if (p->second) {
                    dbus_connection_close(p->second);
                    dbus_connection_unref(p->second);
                }
                p = peers_.erase(p);
            }
        }
        peers_[bus] = nullptr;  // asked once
    }
    ConnectionRef c(accessibilityBus());
    if (!c) return nullptr;
    Pending pending = send(c.c, methodCall(bus, kApplicationRootPath, "org.a11y.atspi.Application",
                                           "GetApplicationBusAddress"),
                           bus, false);
    DBusMessage* reply = nullptr;
    if (wait(pending, reply) != AXError::Success) return nullptr;
    Message owned(reply);
    std::string address;
    if (!readString(reply, address) || address.empty()) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* peer = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (!peer) return nullptr;
    dbus_connection_set_exit_on_disconnect(peer, FALSE);
    std::lock_guard lock(peerMutex_);
    DBusConnection*& slot = peers_[bus];
    if (slot) {
        dbus_connection_close(peer);
        dbus_connection_unref(peer);
    } else {
        slot = peer;
    }
    return dbus_connection_ref(slot);
}

DBusAtspiBackend::Pending DBusAtspiBackend::send(DBusConnection* connection, DBusMessage* message,
                                                 const std::string& bus, bool allowPeer) {
    Pending pending;
    pending.bus = bus;
    Message owned(message);
    if (!message) {
        pending.early = AXError::IllegalArgument;
        return pending;
    }
    if (stalled(bus)) {
        pending.early = AXError::CannotComplete;
        return pending;
    }
    pending.peer = allowPeer ? peerFor(bus) : nullptr;
    if (pending.peer) {
        connection = pending.peer;
    } else if (allowPeer && stalled(bus)) {
        // Asking for the direct connection ran into the time limit: the rest fails at once.
        pending.early = AXError::CannotComplete;
        return pending;
    }
    ++requests_;
    if (!dbus_connection_send_with_reply(connection, message, &pending.call, kRequestTimeoutMs) ||
        !pending.call) {
        pending.early = AXError::CannotComplete;  // out of memory or disconnected
        pending.call = nullptr;
    }
    return pending;
}

AXError DBusAtspiBackend::wait(Pending& pending, DBusMessage*& reply) {
    reply = nullptr;
    ConnectionRef peer(pending.peer);
    pending.peer = nullptr;
    if (!pending.call) {
        if (peer && !dbus_connection_get_is_connected(peer.c)) return AXError::InvalidElement;
        return pending.early == AXError::Success ? AXError::Failure : pending.early;
    }
    dbus_pending_call_block(pending.call);
    DBusMessage* message = dbus_pending_call_steal_reply(pending.call);
    dbus_pending_call_unref(pending.call);
    pending.call = nullptr;
    if (peer) drop(peer.c);
    // A peer connection that closed under a request: the application quit.
    if (peer && !dbus_connection_get_is_connected(peer.c)) {
        if (message) dbus_message_unref(message);
        return AXError::InvalidElement;
    }
    if (!message) return AXError::CannotComplete;
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR) {
        const AXError error = errorOf(message);
        dbus_message_unref(message);
        if (error == AXError::CannotComplete) noteTimeout(pending.bus);
        return error;
    }
    reply = message;
    return AXError::Success;
}

std::string DBusAtspiBackend::toolkitName(const std::string& bus) {
    ConnectionRef c(accessibilityBus());
    if (!c) return {};
    Pending pending = send(c.c, propertyGet(bus, kApplicationRootPath, "org.a11y.atspi.Application", "ToolkitName"), bus);
    DBusMessage* reply = nullptr;
    if (wait(pending, reply) != AXError::Success) return {};
    Message owned(reply);
    DBusMessageIter value;
    if (!readVariant(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) return {};
    const char* toolkit = nullptr;
    dbus_message_iter_get_basic(&value, &toolkit);
    return toolkit ? toolkit : "";
}

bool DBusAtspiBackend::isGtk(const std::string& bus) {
    {
        std::lock_guard lock(peerMutex_);
        auto it = gtk_.find(bus);
        if (it != gtk_.end()) return it->second;
        if (gtk_.size() > 256) gtk_.clear();
        gtk_[bus] = false;  // asked once
    }
    const std::string toolkit = toolkitName(bus);
    const bool gtk = toolkit == "GTK" || toolkit == "gtk" || toolkit == "Gtk";
    std::lock_guard lock(peerMutex_);
    gtk_[bus] = gtk;
    return gtk;
}

template <class Result, class Parse>
std::vector<Result> DBusAtspiBackend::askEach(const std::vector<ObjectRef>& objects,
                                              const char* method, Parse parse) {
    std::vector<Result> results(objects.size());
    ConnectionRef c(accessibilityBus());
    if (!c) {
        for (auto& r : results) r.error = AXError::CannotComplete;
        return results;
    }
    std::vector<Pending> pending;
    pending.reserve(objects.size());
    for (const auto& o : objects)
        pending.push_back(send(c.c, methodCall(o.bus, o.path, kAccessibleInterface, method), o.bus));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        DBusMessage* reply = nullptr;
        results[i].error = wait(pending[i], reply);
        Message owned(reply);
        if (reply && !parse(reply, results[i])) results[i].error = AXError::Failure;
    }
    drop(c.c);
    return results;
}

std::vector<DBusAtspiBackend::Children> DBusAtspiBackend::children(const std::vector<ObjectRef>& objects) {
    return askEach<Children>(objects, "GetChildren", [](DBusMessage* reply, Children& result) {
        return readObjectRefs(reply, result.children);
    });
}

std::vector<DBusAtspiBackend::Described> DBusAtspiBackend::describe(const std::vector<ObjectRef>& objects,
                                                                    bool keyBinding) {
    return readFacts(objects, true, std::vector<bool>(objects.size(), keyBinding));
}

std::vector<DBusAtspiBackend::Described> DBusAtspiBackend::namesOf(const std::vector<ObjectRef>& objects,
                                                                   const std::vector<bool>& keyBinding) {
    return readFacts(objects, false, keyBinding);
}

std::vector<DBusAtspiBackend::Described> DBusAtspiBackend::readFacts(const std::vector<ObjectRef>& objects,
                                                                     bool roleAndStates,
                                                                     const std::vector<bool>& keyBinding) {
    std::vector<Described> results(objects.size());
    ConnectionRef c(accessibilityBus());
    if (!c) {
        for (auto& r : results) r.error = AXError::CannotComplete;
        return results;
    }
    // Per object: role and states, name and child count (one request where the application
    // takes GetAll, else two), and the key binding.
    const std::size_t perObject = 5;
    std::vector<Pending> pending(objects.size() * perObject);
    std::unordered_map<std::string, bool> getAll;
    for (const auto& o : objects)
        if (!getAll.count(o.bus)) getAll[o.bus] = isGtk(o.bus);
    auto wantsKeyBinding = [&](std::size_t i) { return i < keyBinding.size() && keyBinding[i]; };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ObjectRef& o = objects[i];
        Pending* p = &pending[i * perObject];
        if (roleAndStates) {
            p[0] = send(c.c, methodCall(o.bus, o.path, kAccessibleInterface, "GetRole"), o.bus);
            p[1] = send(c.c, methodCall(o.bus, o.path, kAccessibleInterface, "GetState"), o.bus);
        }
        if (getAll[o.bus]) {
            DBusMessage* all = methodCall(o.bus, o.path, kPropertiesInterface, "GetAll");
            if (all) {
                const char* interface = kAccessibleInterface;
                dbus_message_append_args(all, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
            }
            p[2] = send(c.c, all, o.bus);
        } else {
            p[2] = send(c.c, propertyGet(o.bus, o.path, kAccessibleInterface, "Name"), o.bus);
            p[3] = send(c.c, propertyGet(o.bus, o.path, kAccessibleInterface, "ChildCount"), o.bus);
        }
        if (wantsKeyBinding(i)) {
            DBusMessage* kb = methodCall(o.bus, o.path, kActionInterface, "GetKeyBinding");
            if (kb) {
                dbus_int32_t index = 0;
                dbus_message_append_args(kb, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
            }
            p[4] = send(c.c, kb, o.bus);
        }
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Described& d = results[i];
        d.error = AXError::Success;
        DBusMessage* reply = nullptr;
        AXError e = AXError::Success;
        if (roleAndStates) {
            // Role: the request that decides whether the object is there at all.
            e = wait(pending[i * perObject], reply);
            {
                Message owned(reply);
                dbus_uint32_t role = 0;
                if (e == AXError::Success && readBasic(reply, DBUS_TYPE_UINT32, role)) d.node.role = role;
                else d.error = e == AXError::Success ? AXError::Failure : e;
            }
            e = wait(pending[i * perObject + 1], reply);
            {
                Message owned(reply);
                if ((e != AXError::Success || !readStates(reply, d.node.states)) && d.error == AXError::Success)
                    d.error = e == AXError::Success ? AXError::Failure : e;
            }
        }
        if (getAll[objects[i].bus]) {
            e = wait(pending[i * perObject + 2], reply);
            Message owned(reply);
            if ((e != AXError::Success || !readAccessibleProperties(reply, d.node)) &&
                d.error == AXError::Success)
                d.error = e == AXError::Success ? AXError::Failure : e;
        } else {
            e = wait(pending[i * perObject + 2], reply);
            {
                Message owned(reply);
                DBusMessageIter value;
                if (e == AXError::Success && readVariant(reply, value) &&
                    dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
                    const char* name = nullptr;
                    dbus_message_iter_get_basic(&value, &name);
                    d.node.name = name;
                } else if (d.error == AXError::Success) {
                    d.error = e == AXError::Success ? AXError::Failure : e;
                }
            }
            e = wait(pending[i * perObject + 3], reply);
            Message owned(reply);
            DBusMessageIter value;
            if (e == AXError::Success && readVariant(reply, value) &&
                dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_INT32) {
                dbus_int32_t n = 0;
                dbus_message_iter_get_basic(&value, &n);
                d.node.childCount = n;
            } else if (d.error == AXError::Success) {
                d.error = e == AXError::Success ? AXError::Failure : e;
            }
        }
        if (wantsKeyBinding(i)) {
            e = wait(pending[i * perObject + 4], reply);
            Message owned(reply);
            std::string text;
            // Without the Action interface the object simply has no key binding (Qt says so with
            // UnknownObject); only an application that stopped answering fails the object.
            if (e == AXError::Success && readString(reply, text)) d.node.keyBinding = std::move(text);
            else if (e == AXError::CannotComplete && d.error == AXError::Success)
                d.error = e;
        }
    }
    drop(c.c);
    return results;
}

namespace {

// A rule of Collection.GetMatches: (states, state match, attributes, attribute match, roles,
// role match, interfaces, interface match, invert). Roles and states go as bit sets of 32-bit
// words; an empty set matches everything under MATCH_ALL and MATCH_ANY alike.
constexpr dbus_int32_t kMatchAll = 1;
constexpr dbus_int32_t kMatchAny = 2;
constexpr dbus_uint32_t kSortCanonical = 1;

void appendWords(DBusMessageIter* into, const std::vector<dbus_uint32_t>& words) {
    DBusMessageIter array;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
    for (dbus_uint32_t w : words) {
        const dbus_int32_t word = static_cast<dbus_int32_t>(w);
        dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
    }
    dbus_message_iter_close_container(into, &array);
}

DBusMessage* getMatches(const ObjectRef& parent, const AtspiBackend::MatchRule& rule) {
    DBusMessage* m = methodCall(parent.bus, parent.path, "org.a11y.atspi.Collection", "GetMatches");
    if (!m) return nullptr;
    std::vector<dbus_uint32_t> states{static_cast<dbus_uint32_t>(rule.states),
                                      static_cast<dbus_uint32_t>(rule.states >> 32)};
    std::vector<dbus_uint32_t> roles;
    for (std::uint32_t r : rule.roles) {
        if (r >= 32 * 8) continue;
        if (roles.size() <= r / 32) roles.resize(r / 32 + 1, 0);
        roles[r / 32] |= dbus_uint32_t{1} << (r % 32);
    }
    const dbus_bool_t invert = FALSE;
    const dbus_bool_t descend = FALSE;  // the children alone
    const dbus_int32_t all = 0;         // no limit on the number of matches
    DBusMessageIter iter, rules, attributes, interfaces;
    dbus_message_iter_init_append(m, &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &rules);
    appendWords(&rules, states);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_INT32, &kMatchAll);
    dbus_message_iter_open_container(&rules, DBUS_TYPE_ARRAY, "{ss}", &attributes);
    dbus_message_iter_close_container(&rules, &attributes);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_INT32, &kMatchAll);
    appendWords(&rules, roles);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_INT32, &kMatchAny);
    dbus_message_iter_open_container(&rules, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &interfaces);
    dbus_message_iter_close_container(&rules, &interfaces);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_INT32, &kMatchAll);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_BOOLEAN, &invert);
    dbus_message_iter_close_container(&iter, &rules);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &kSortCanonical);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &all);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &descend);
    return m;
}

}  // namespace

AtspiBackend::MatchedChildren DBusAtspiBackend::childrenMatching(const ObjectRef& parent,
                                                                const std::vector<MatchRule>& rules) {
    return readMatches(parent, rules, true);
}

AtspiBackend::MatchedChildren DBusAtspiBackend::matchChildren(const ObjectRef& parent,
                                                             const std::vector<MatchRule>& rules) {
    return readMatches(parent, rules, false);
}

AtspiBackend::MatchedChildren DBusAtspiBackend::readMatches(const ObjectRef& parent,
                                                           const std::vector<MatchRule>& rules,
                                                           bool withChildren) {
    MatchedChildren result;
    ConnectionRef c(accessibilityBus());
    if (!c) {
        result.error = AXError::CannotComplete;
        return result;
    }
    // Only GTK's bridge is known to answer these questions soundly; the rest read one object at
    // a time.
    const bool ask = !rules.empty() && isGtk(parent.bus);
    Pending children;
    if (withChildren)
        children = send(c.c, methodCall(parent.bus, parent.path, kAccessibleInterface, "GetChildren"), parent.bus);
    std::vector<Pending> pending;
    if (ask)
        for (const auto& rule : rules) pending.push_back(send(c.c, getMatches(parent, rule), parent.bus));
    DBusMessage* reply = nullptr;
    result.error = withChildren ? wait(children, reply) : AXError::Success;
    {
        Message owned(reply);
        if (reply && !readObjectRefs(reply, result.children)) result.error = AXError::Failure;
    }
    if (ask) {
        result.matchError = AXError::Success;
        result.matches.resize(rules.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const AXError e = wait(pending[i], reply);
            Message owned(reply);
            if (e != AXError::Success) result.matchError = e;
            else if (!readObjectRefs(reply, result.matches[i])) result.matchError = AXError::Failure;
        }
        if (result.matchError != AXError::Success) result.matches.clear();
    }
    drop(c.c);
    return result;
}

std::vector<DBusAtspiBackend::States> DBusAtspiBackend::states(const std::vector<ObjectRef>& objects) {
    return askEach<States>(objects, "GetState", [](DBusMessage* reply, States& result) {
        return readStates(reply, result.states);
    });
}

AXError DBusAtspiBackend::extents(const ObjectRef& o, Rect& rect) {
    ConnectionRef c(accessibilityBus());
    if (!c) return AXError::CannotComplete;
    DBusMessage* m = methodCall(o.bus, o.path, kComponentInterface, "GetExtents");
    if (m) {
        dbus_uint32_t screen = 0;
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
    }
    Pending pending = send(c.c, m, o.bus);
    DBusMessage* reply = nullptr;
    const AXError e = wait(pending, reply);
    Message owned(reply);
    if (e != AXError::Success) return e;
    DBusMessageIter iter, fields;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
        return AXError::Failure;
    dbus_message_iter_recurse(&iter, &fields);
    dbus_int32_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32) return AXError::Failure;
        dbus_message_iter_get_basic(&fields, &v[i]);
        dbus_message_iter_next(&fields);
    }
    rect = Rect{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                static_cast<double>(v[3])};
    return AXError::Success;
}

AXError DBusAtspiBackend::press(const ObjectRef& o) {
    ConnectionRef c(accessibilityBus());
    if (!c) return AXError::CannotComplete;
    Pending pending = send(c.c, methodCall(o.bus, o.path, kActionInterface, "GetActions"), o.bus);
    DBusMessage* reply = nullptr;
    AXError e = wait(pending, reply);
    Message owned(reply);
    if (e == AXError::AttributeUnsupported) return AXError::ActionUnsupported;
    if (e != AXError::Success) return e;
    DBusMessageIter iter, actions;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return AXError::Failure;
    dbus_message_iter_recurse(&iter, &actions);
    dbus_int32_t count = 0, chosen = -1;
    while (dbus_message_iter_get_arg_type(&actions) == DBUS_TYPE_STRUCT) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&actions, &fields);
        const char* name = nullptr;
        if (dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&fields, &name);
            if (chosen < 0 && (std::strcmp(name, "click") == 0 || std::strcmp(name, "press") == 0 ||
                               std::strcmp(name, "activate") == 0))
                chosen = count;
        }
        ++count;
        dbus_message_iter_next(&actions);
    }
    if (count == 0) return AXError::ActionUnsupported;
    if (chosen < 0) chosen = 0;
    DBusMessage* m = methodCall(o.bus, o.path, kActionInterface, "DoAction");
    if (m) dbus_message_append_args(m, DBUS_TYPE_INT32, &chosen, DBUS_TYPE_INVALID);
    Pending doIt = send(c.c, m, o.bus);
    DBusMessage* done = nullptr;
    e = wait(doIt, done);
    Message ownedDone(done);
    drop(c.c);
    if (e == AXError::AttributeUnsupported) return AXError::ActionUnsupported;
    if (e != AXError::Success) return e;
    dbus_bool_t ok = FALSE;
    readBasic(done, DBUS_TYPE_BOOLEAN, ok);
    return ok ? AXError::Success : AXError::Failure;
}

AXError DBusAtspiBackend::applications(std::vector<ObjectRef>& roots) {
    auto r = children({ObjectRef{kRegistry, kApplicationRootPath}});
    roots = std::move(r[0].children);
    return r[0].error;
}

std::vector<long> DBusAtspiBackend::processIdentifiers(const std::vector<std::string>& buses) {
    std::vector<long> pids(buses.size(), 0);
    ConnectionRef c(accessibilityBus());
    if (!c) return pids;
    std::vector<Pending> pending;
    for (const auto& bus : buses) {
        DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                      "GetConnectionUnixProcessID");
        const char* name = bus.c_str();
        if (m && dbus_validate_bus_name(name, nullptr)) {
            dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        } else if (m) {
            dbus_message_unref(m);
            m = nullptr;
        }
        pending.push_back(send(c.c, m, DBUS_SERVICE_DBUS));
    }
    for (std::size_t i = 0; i < buses.size(); ++i) {
        DBusMessage* reply = nullptr;
        if (wait(pending[i], reply) != AXError::Success) continue;
        Message owned(reply);
        dbus_uint32_t pid = 0;
        if (readBasic(reply, DBUS_TYPE_UINT32, pid)) pids[i] = static_cast<long>(pid);
    }
    return pids;
}

bool DBusAtspiBackend::knownAlive(const std::string& bus) {
    std::lock_guard lock(peerMutex_);
    auto it = peers_.find(bus);
    return it != peers_.end() && it->second && dbus_connection_get_is_connected(it->second);
}

bool DBusAtspiBackend::registryAnswers() {
    ConnectionRef c(accessibilityBus());
    if (!c) return false;
    Pending pending = send(c.c, methodCall(kRegistry, kApplicationRootPath, kAccessibleInterface, "GetRole"),
                           kRegistry);
    DBusMessage* reply = nullptr;
    const AXError e = wait(pending, reply);
    Message owned(reply);
    return e == AXError::Success;
}

bool DBusAtspiBackend::accessibilityEnabled() {
    ConnectionRef c(sessionBus());
    if (!c) return false;
    Pending pending = send(c.c, propertyGet("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled"),
                           "org.a11y.Bus");
    DBusMessage* reply = nullptr;
    if (wait(pending, reply) != AXError::Success) return false;
    Message owned(reply);
    DBusMessageIter value;
    if (!readVariant(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) return false;
    dbus_bool_t on = FALSE;
    dbus_message_iter_get_basic(&value, &on);
    return on;
}

bool DBusAtspiBackend::enableAccessibility() {
    ConnectionRef c(sessionBus());
    if (!c) return false;
    DBusMessage* m = methodCall("org.a11y.Bus", "/org/a11y/bus", kPropertiesInterface, "Set");
    if (!m) return false;
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    dbus_bool_t on = TRUE;
    DBusMessageIter iter, variant;
    dbus_message_iter_init_append(m, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
    dbus_message_iter_close_container(&iter, &variant);
    Pending pending = send(c.c, m, "org.a11y.Bus");
    DBusMessage* reply = nullptr;
    const AXError e = wait(pending, reply);
    Message owned(reply);
    return e == AXError::Success;
}

}  // namespace tarnlow::lnx
