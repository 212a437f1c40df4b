#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <dbus/dbus.h>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiBackend.h"

namespace tarnlow::lnx::wire {

// The AT-SPI messages and their replies on the wire. Every reader checks each type it meets:
// a reply is outside input.
inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kApplicationInterface = "org.a11y.atspi.Application";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";

// Null where the bus name or path is not valid (libdbus aborts on those).
DBusMessage* methodCall(const std::string& bus, const std::string& path, const char* interface,
                        const char* method);
DBusMessage* propertyGet(const std::string& bus, const std::string& path, const char* interface,
                         const char* property);
DBusMessage* withInt32(DBusMessage* message, std::int32_t value);
// The parent's children that match; with `descend` all its descendants, at most `count` (0: all).
DBusMessage* getMatches(const ObjectRef& parent, const AtspiBackend::MatchRule& rule, bool descend = false,
                        std::int32_t count = 0);

bool readObjectRefs(DBusMessage* reply, std::vector<ObjectRef>& refs);
bool readUint32(DBusMessage* reply, std::uint32_t& value);
bool readBool(DBusMessage* reply, bool& value);
bool readString(DBusMessage* reply, std::string& text);
// An array of strings (an object's interfaces).
bool readStrings(DBusMessage* reply, std::vector<std::string>& texts);
// The value of a Properties.Get reply.
bool readStringProperty(DBusMessage* reply, std::string& text);
bool readInt32Property(DBusMessage* reply, std::int32_t& value);
bool readBoolProperty(DBusMessage* reply, bool& value);
bool readStates(DBusMessage* reply, std::uint64_t& states);
// Name and ChildCount out of Properties.GetAll of the Accessible interface.
bool readAccessibleProperties(DBusMessage* reply, NodeInfo& node);
bool readExtents(DBusMessage* reply, Rect& rect);
// The index of the action named click, press or activate, else 0; -1 without actions.
bool readPressAction(DBusMessage* reply, std::int32_t& index);

// One object of Cache.GetItems: the bridge's own account of every object of the application.
using CacheItem = AtspiBackend::CachedObject;
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";
inline constexpr const char* kCacheInterface = "org.a11y.atspi.Cache";
// Both forms bridges give: with index and child count (a((so)(so)(so)iiassusau)), or with the
// children's references (a((so)(so)(so)a(so)assusau)).
bool readCacheItems(DBusMessage* reply, std::vector<CacheItem>& items);

// What an error reply means for the request.
AXError errorOf(DBusMessage* reply);
// True when the error says that the application itself is gone (not one object of it).
bool applicationGone(DBusMessage* reply);

}  // namespace tarnlow::lnx::wire
