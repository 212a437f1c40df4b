/*
 * Builds the D-Bus calls sent to AT-SPI objects and turns the replies into plain values. A builder
 * hands back a new message that the caller owns and must unref, or null when the address is not
 * valid. A reader only borrows the reply, steps through it with libdbus iterators and returns
 * false when the outer type is not the expected one. Text is copied into std::string, since
 * libdbus hands out pointers into the message. Error replies are sorted by errorOf, which asks
 * applicationGone first.
 */
#include "platform/linux/atspi/AtspiWire.h"

#include <cstring>

namespace tarnlow::lnx::wire {

DBusMessage* methodCall(const std::string& bus, const std::string& path, const char* interface,
                        const char* method) {
    if (!dbus_validate_bus_name(bus.c_str(), nullptr) || !dbus_validate_path(path.c_str(), nullptr))
        return nullptr;
    return dbus_message_new_method_call(bus.c_str(), path.c_str(), interface, method);
}

DBusMessage* propertyGet(const std::string& bus, const std::string& path, const char* interface,
                         const char* property) {
    // The call itself goes to the Properties interface; the interface that owns the property
    // travels as the first of the two string arguments.
    DBusMessage* m = methodCall(bus, path, kPropertiesInterface, "Get");
    if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                    DBUS_TYPE_INVALID);
    return m;
}

// Appends to the message in place and returns the same pointer, so ownership does not change. Null
// passes through, which lets a call be wrapped around methodCall without a check between.
DBusMessage* withInt32(DBusMessage* message, std::int32_t value) {
    dbus_int32_t v = value;
    if (message) dbus_message_append_args(message, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
    return message;
}

namespace {

// A rule of Collection.GetMatches: (states, state match, attributes, attribute match, roles,
// role match, interfaces, interface match, invert). Roles and states go as bit sets of 32-bit
// words; an empty set matches everything under MATCH_ALL and MATCH_ANY alike.
constexpr dbus_int32_t kMatchAll = 1;
constexpr dbus_int32_t kMatchAny = 2;
constexpr dbus_uint32_t kSortCanonical = 1;

// Writes the words as an array of signed integers, the type the match rule has on the wire. The
// cast keeps the bit pattern: 0x80000000 goes out as -2147483648.
void appendWords(DBusMessageIter* into, const std::vector<dbus_uint32_t>& words) {
    DBusMessageIter array;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
    for (dbus_uint32_t w : words) {
        const dbus_int32_t word = static_cast<dbus_int32_t>(w);
        dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
    }
    dbus_message_iter_close_container(into, &array);
}

// Leaves the iterator on the first argument when it has the wanted type. A null reply and a reply
// without arguments both give false, so the readers built on this need no null check of their own.
bool firstArgument(DBusMessage* reply, int type, DBusMessageIter& iter) {
    return reply && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == type;
}

// The value inside the variant of a Properties.Get reply, when it has `type`.
bool property(DBusMessage* reply, int type, DBusMessageIter& value) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_VARIANT, iter)) return false;
    dbus_message_iter_recurse(&iter, &value);
    return dbus_message_iter_get_arg_type(&value) == type;
}

// Reads a (bus name, path) struct. The caller's iterator stays on the struct and has to be
// advanced by the caller; `ref` is written only once both fields have proved to be of the right
// type.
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

}  // namespace

// The arguments have to be appended in the order of the method's signature: the rule struct, the
// sort order, the count, the descend flag. A container must be closed before its parent takes the
// next value.
DBusMessage* getMatches(const ObjectRef& parent, const AtspiBackend::MatchRule& rule, bool descendants,
                        std::int32_t count) {
    DBusMessage* m = methodCall(parent.bus, parent.path, "org.a11y.atspi.Collection", "GetMatches");
    if (!m) return nullptr;
    // The low word goes first, so state 25 is bit 25 of the first word and a state 33 would be bit
    // 1 of the second.
    std::vector<dbus_uint32_t> states{static_cast<dbus_uint32_t>(rule.states),
                                      static_cast<dbus_uint32_t>(rule.states >> 32)};
    std::vector<dbus_uint32_t> roles;
    for (std::uint32_t r : rule.roles) {
        // Caps the set at eight words; a role number of 256 or more is left out of the rule.
        if (r >= 32 * 8) continue;
        if (roles.size() <= r / 32) roles.resize(r / 32 + 1, 0);
        // Role 45, for example, is bit 13 of word 1 (45 / 32 = 1, 45 % 32 = 13); the resize above
        // has filled word 0 with zero.
        roles[r / 32] |= dbus_uint32_t{1} << (r % 32);
    }
    const dbus_bool_t invert = FALSE;
    const dbus_bool_t descend = descendants ? TRUE : FALSE;
    const dbus_int32_t all = count;  // 0: no limit on the number of matches
    DBusMessageIter iter, rules, attributes, interfaces;
    dbus_message_iter_init_append(m, &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &rules);
    appendWords(&rules, states);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_INT32, &kMatchAll);
    // The rule struct has a fixed shape, so the unused attribute set is still sent, as an empty
    // array; the interface set below likewise.
    dbus_message_iter_open_container(&rules, DBUS_TYPE_ARRAY, "{ss}", &attributes);
    dbus_message_iter_close_container(&rules, &attributes);
    dbus_message_iter_append_basic(&rules, DBUS_TYPE_INT32, &kMatchAll);
    appendWords(&rules, roles);
    // An object has a single role, so with two roles in the rule a match on all of them could
    // never succeed.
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

// Adds to `refs` without clearing it. When a malformed item makes it return false, the references
// read before that item stay in the list.
bool readObjectRefs(DBusMessage* reply, std::vector<ObjectRef>& refs) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_ARRAY, iter)) return false;
    DBusMessageIter items;
    dbus_message_iter_recurse(&iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
        ObjectRef ref;
        if (!readObjectRef(&items, ref)) return false;
        // An object without a path is AT-SPI's null reference.
        if (ref.path != "/org/a11y/atspi/null") refs.push_back(std::move(ref));
        // Past the last item the iterator reports the invalid type, which ends the loop.
        dbus_message_iter_next(&items);
    }
    return true;
}

bool readUint32(DBusMessage* reply, std::uint32_t& value) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_UINT32, iter)) return false;
    dbus_uint32_t v = 0;
    dbus_message_iter_get_basic(&iter, &v);
    value = v;
    return true;
}

bool readBool(DBusMessage* reply, bool& value) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_BOOLEAN, iter)) return false;
    // libdbus writes a boolean as a 32-bit dbus_bool_t, so it needs a local of that size; a
    // pointer to a one-byte bool would be overrun.
    dbus_bool_t v = FALSE;
    dbus_message_iter_get_basic(&iter, &v);
    value = v;
    return true;
}

bool readString(DBusMessage* reply, std::string& text) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_STRING, iter)) return false;
    const char* s = nullptr;
    dbus_message_iter_get_basic(&iter, &s);
    text = s;
    return true;
}

bool readStrings(DBusMessage* reply, std::vector<std::string>& texts) {
    DBusMessageIter iter, item;
    // The element type is checked on the array itself because an empty array has no item to look
    // at. The list is cleared only after this, so a reply of another type leaves it as it was.
    if (!firstArgument(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_STRING)
        return false;
    texts.clear();
    dbus_message_iter_recurse(&iter, &item);
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&item, &s);
        texts.emplace_back(s);
        dbus_message_iter_next(&item);
    }
    return true;
}

bool readStringProperty(DBusMessage* reply, std::string& text) {
    DBusMessageIter value;
    if (!property(reply, DBUS_TYPE_STRING, value)) return false;
    const char* s = nullptr;
    dbus_message_iter_get_basic(&value, &s);
    text = s;
    return true;
}

bool readInt32Property(DBusMessage* reply, std::int32_t& n) {
    DBusMessageIter value;
    if (!property(reply, DBUS_TYPE_INT32, value)) return false;
    dbus_int32_t v = 0;
    dbus_message_iter_get_basic(&value, &v);
    n = v;
    return true;
}

bool readBoolProperty(DBusMessage* reply, bool& on) {
    DBusMessageIter value;
    if (!property(reply, DBUS_TYPE_BOOLEAN, value)) return false;
    dbus_bool_t v = FALSE;
    dbus_message_iter_get_basic(&value, &v);
    on = v;
    return true;
}

// Joins up to two 32-bit words, low word first: the words 2 and 1 give bits 1 and 32. A missing
// word leaves its half zero, and words after the second are ignored.
bool readStates(DBusMessage* reply, std::uint64_t& states) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_ARRAY, iter)) return false;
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

// Fills in what it recognises: an unknown key, or a known key with a value of another type, is
// skipped and the node keeps what it held. True therefore means that the reply was an array, not
// that both properties were found.
bool readAccessibleProperties(DBusMessage* reply, NodeInfo& node) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_ARRAY, iter)) return false;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&iter, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            // A dictionary entry holds the key and then the value, so one step leads from the name
            // to its variant.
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

// Writes `rect` only when four integers in a row were read; a shorter struct runs into the invalid
// type and gives false.
bool readExtents(DBusMessage* reply, Rect& rect) {
    DBusMessageIter iter, fields;
    if (!firstArgument(reply, DBUS_TYPE_STRUCT, iter)) return false;
    dbus_message_iter_recurse(&iter, &fields);
    dbus_int32_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32) return false;
        dbus_message_iter_get_basic(&fields, &v[i]);
        dbus_message_iter_next(&fields);
    }
    rect = Rect{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                static_cast<double>(v[3])};
    return true;
}

// The first fitting name wins: the actions "focus", "press", "click" give 1. With "focus" and
// "expand" none fits and the result falls back to 0.
bool readPressAction(DBusMessage* reply, std::int32_t& index) {
    DBusMessageIter iter, actions;
    if (!firstArgument(reply, DBUS_TYPE_ARRAY, iter)) return false;
    dbus_message_iter_recurse(&iter, &actions);
    std::int32_t count = 0;
    index = -1;
    while (dbus_message_iter_get_arg_type(&actions) == DBUS_TYPE_STRUCT) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&actions, &fields);
        const char* name = nullptr;
        if (dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&fields, &name);
            if (index < 0 && (std::strcmp(name, "click") == 0 || std::strcmp(name, "press") == 0 ||
                              std::strcmp(name, "activate") == 0))
                index = count;
        }
        // Counts an entry even when its name could not be read, so that the index stays the
        // position in the application's own list.
        ++count;
        dbus_message_iter_next(&actions);
    }
    if (count > 0 && index < 0) index = 0;
    return true;
}

namespace {

// Walks the fields strictly in wire order, so each one, wanted or not, has to be stepped over. The
// caller makes sure that `item` is on a struct. On false, `out` may be partly filled.
bool readCacheItem(DBusMessageIter* item, CacheItem& out) {
    DBusMessageIter f;
    dbus_message_iter_recurse(item, &f);
    // False at the end of the struct, which is how an item with too few fields is turned down.
    auto next = [&] { return dbus_message_iter_next(&f); };
    auto basic = [&](int type, void* value) {
        if (dbus_message_iter_get_arg_type(&f) != type) return false;
        dbus_message_iter_get_basic(&f, value);
        return true;
    };
    // Read only to check the field and get past it; the value is not kept.
    ObjectRef application;
    if (!readObjectRef(&f, out.object) || !next() || !readObjectRef(&f, application) || !next() ||
        !readObjectRef(&f, out.parent) || !next())
        return false;
    // The type of the fourth field tells the two forms apart: an integer is the index, an array
    // holds the children. In the array form the children are not counted and `out.childCount`
    // keeps the value it came with.
    if (dbus_message_iter_get_arg_type(&f) == DBUS_TYPE_INT32) {
        // Index and child count (-1 where the object manages its own children).
        if (!next() || !basic(DBUS_TYPE_INT32, &out.childCount) || !next()) return false;
    } else if (dbus_message_iter_get_arg_type(&f) != DBUS_TYPE_ARRAY || !next()) {  // the children
        return false;
    }
    if (dbus_message_iter_get_arg_type(&f) != DBUS_TYPE_ARRAY || !next()) return false;  // interfaces
    const char* name = nullptr;
    dbus_uint32_t role = 0;
    // After name and role comes another string, which is checked and skipped. The iterator then
    // has to rest on the state array, so no step follows that last check.
    if (!basic(DBUS_TYPE_STRING, &name) || !next() || !basic(DBUS_TYPE_UINT32, &role) || !next() ||
        dbus_message_iter_get_arg_type(&f) != DBUS_TYPE_STRING || !next() ||
        dbus_message_iter_get_arg_type(&f) != DBUS_TYPE_ARRAY)
        return false;
    out.name = name;
    out.role = role;
    DBusMessageIter words;
    // The states have the same two-word layout that readStates takes apart.
    dbus_message_iter_recurse(&f, &words);
    out.states = 0;
    for (int i = 0; i < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++i) {
        dbus_uint32_t word = 0;
        dbus_message_iter_get_basic(&words, &word);
        out.states |= static_cast<std::uint64_t>(word) << (32 * i);
        dbus_message_iter_next(&words);
    }
    return true;
}

// The error name alone cannot tell a slow application from one that quit, so the message text
// decides. Without a text the application counts as still there.
bool disconnectedPeer(DBusMessage* reply, const std::string& name) {
    if (name != DBUS_ERROR_NO_REPLY && name != DBUS_ERROR_TIMEOUT && name != DBUS_ERROR_TIMED_OUT) return false;
    const char* text = nullptr;
    DBusMessageIter iter;
    if (firstArgument(reply, DBUS_TYPE_STRING, iter)) dbus_message_iter_get_basic(&iter, &text);
    // The bus answers so for a peer that quit with a request pending.
    return text && std::strstr(text, "disconnected");
}

}  // namespace

bool readCacheItems(DBusMessage* reply, std::vector<CacheItem>& items) {
    DBusMessageIter iter;
    if (!firstArgument(reply, DBUS_TYPE_ARRAY, iter)) return false;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&iter, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_STRUCT) {
        CacheItem item;
        // One malformed item fails the whole reply, but the items before it have already been
        // added to the list.
        if (!readCacheItem(&entries, item)) return false;
        items.push_back(std::move(item));
        dbus_message_iter_next(&entries);
    }
    return true;
}

// Needs a real message, unlike the readers, which accept null. A message that is no error has no
// error name; it is compared as an empty string and gives false.
bool applicationGone(DBusMessage* reply) {
    const char* n = dbus_message_get_error_name(reply);
    const std::string name = n ? n : "";
    return name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
           disconnectedPeer(reply, name);
}

AXError errorOf(DBusMessage* reply) {
    const char* n = dbus_message_get_error_name(reply);
    const std::string name = n ? n : "";
    // Has to come before the timeout names below: a NoReply whose text says that the peer
    // disconnected means InvalidElement, while any other NoReply means CannotComplete.
    // UnknownObject is tested here and not in applicationGone because it speaks of one object,
    // whose application still answers.
    if (applicationGone(reply) || name == "org.freedesktop.DBus.Error.UnknownObject") return AXError::InvalidElement;
    // These say that no answer came, which tells nothing about whether the element still exists.
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT ||
        name == DBUS_ERROR_DISCONNECTED)
        return AXError::CannotComplete;
    // Here the object did answer, but lacks the method, interface or property asked for.
    if (name == DBUS_ERROR_UNKNOWN_METHOD || name == "org.freedesktop.DBus.Error.UnknownInterface" ||
        name == "org.freedesktop.DBus.Error.UnknownProperty")
        return AXError::AttributeUnsupported;
    return AXError::Failure;
}

}  // namespace tarnlow::lnx::wire
