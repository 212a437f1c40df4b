/*
 * Learns over D-Bus which entries of a GTK window's menus are switched on, and can set such a
 * state. readModel() follows the menu groups round by round and keeps the entries whose action has
 * a known state; store() puts the result in models_, from which a Changed signal drops it again.
 * The queries for marks and submenu actions go through modelOf(), which waits for a reading begun
 * by prepare() before starting its own. mutex_ guards the maps these threads share and is not held
 * while the bus is called or a reading awaited.
 */
#include "platform/linux/atspi/GtkMenuModel.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

namespace {

constexpr const char* kMenusInterface = "org.gtk.Menus";
constexpr const char* kActionsInterface = "org.gtk.Actions";

// Turns a basic value into its type code and a text, so that a state and a target can be compared
// without a case for each type: a boolean gives "true" or "false", an INT32 of 7 gives "7".
// Containers and other types give none.
std::optional<GtkMenuModel::Value> readValue(DBusMessageIter* it) {
    const int type = dbus_message_iter_get_arg_type(it);
    GtkMenuModel::Value v;
    v.type = static_cast<char>(type);
    switch (type) {
        case DBUS_TYPE_BOOLEAN: {
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(it, &b);
            v.text = b ? "true" : "false";
            return v;
        }
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH:
        case DBUS_TYPE_SIGNATURE: {
            const char* s = nullptr;
            dbus_message_iter_get_basic(it, &s);
            v.text = s ? s : "";
            return v;
        }
        case DBUS_TYPE_BYTE:
        case DBUS_TYPE_INT16:
        case DBUS_TYPE_UINT16:
        case DBUS_TYPE_INT32:
        case DBUS_TYPE_UINT32:
        case DBUS_TYPE_INT64:
        case DBUS_TYPE_UINT64:
        case DBUS_TYPE_DOUBLE: {
            DBusBasicValue b{};
            dbus_message_iter_get_basic(it, &b);
            // Room for the longest of these: a 64-bit integer takes up to 20 characters, a double
            // in %.17g up to 24.
            char text[40];
            switch (type) {
                case DBUS_TYPE_BYTE: std::snprintf(text, sizeof text, "%u", unsigned{b.byt}); break;
                case DBUS_TYPE_INT16: std::snprintf(text, sizeof text, "%d", int{b.i16}); break;
                case DBUS_TYPE_UINT16: std::snprintf(text, sizeof text, "%u", unsigned{b.u16}); break;
                case DBUS_TYPE_INT32: std::snprintf(text, sizeof text, "%ld", long{b.i32}); break;
                case DBUS_TYPE_UINT32: std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(b.u32)); break;
                case DBUS_TYPE_INT64: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(b.i64)); break;
                case DBUS_TYPE_UINT64: std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(b.u64)); break;
                // 17 significant digits tell any two different finite doubles apart.
                default: std::snprintf(text, sizeof text, "%.17g", b.dbl); break;
            }
            v.text = text;
            return v;
        }
        default:
            return std::nullopt;
    }
}

// Expects a struct of two UINT32, group then menu. The types are checked here because the value
// comes out of a variant, whose content the reply's signature does not fix.
std::optional<GtkMenuModel::Link> readLink(DBusMessageIter* it) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter s;
    dbus_message_iter_recurse(it, &s);
    dbus_uint32_t group = 0, menu = 0;
    if (dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_message_iter_get_basic(&s, &group);
    if (!dbus_message_iter_next(&s) || dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_message_iter_get_basic(&s, &menu);
    return GtkMenuModel::Link{group, menu};
}

// One entry's attributes (a{sv}).
GtkMenuModel::Item readItem(DBusMessageIter* dict) {
    // Relies on parseStart() having checked the signature: each entry is a string key and a
    // variant, so only the variant's content is still open. Attributes with other names are passed
    // over.
    GtkMenuModel::Item item;
    DBusMessageIter entry;
    dbus_message_iter_recurse(dict, &entry);
    for (; dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entry)) {
        DBusMessageIter kv, value;
        dbus_message_iter_recurse(&entry, &kv);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&kv, &key);
        if (!key || !dbus_message_iter_next(&kv)) continue;
        dbus_message_iter_recurse(&kv, &value);
        const std::string k = key;
        if (k == "label" || k == "action" || k == "submenu-action") {
            // A value of another type leaves the field as it was, as if the attribute were absent.
            if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) continue;
            const char* s = nullptr;
            dbus_message_iter_get_basic(&value, &s);
            (k == "label" ? item.label : k == "action" ? item.action : item.submenuAction) = s ? s : "";
        } else if (k == "target") {
            item.target = readValue(&value);
        } else if (k == ":section") {
            item.section = readLink(&value);
        } else if (k == ":submenu") {
            item.submenu = readLink(&value);
        }
    }
    return item;
}

// By the rules of org.gtk.Menus, Start returns the content of the groups and also subscribes the
// caller to them, until an End names them again. Null when the message cannot be built.
DBusMessagePtr startCall(const GtkMenuModel::Paths& paths, const std::vector<std::uint32_t>& groups) {
    DBusMessagePtr call = SessionBus::methodCall(paths.busName, paths.menuBarPath, kMenusInterface, "Start");
    if (!call) return nullptr;
    // libdbus takes the address of a pointer to the first element, not the pointer itself.
    const dbus_uint32_t* data = groups.data();
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &data,
                                  static_cast<int>(groups.size()), DBUS_TYPE_INVALID))
        return nullptr;
    return call;
}

// End takes the same groups as Start, so only the member name differs.
DBusMessagePtr endCall(const GtkMenuModel::Paths& paths, const std::vector<std::uint32_t>& groups) {
    DBusMessagePtr call = startCall(paths, groups);
    if (call) dbus_message_set_member(call.get(), "End");
    return call;
}

// An empty path yields null instead of a call. readModel() still gives it a place in the round, so
// that the other replies keep their indexes.
DBusMessagePtr describeAllCall(const std::string& bus, const std::string& path) {
    if (path.empty()) return nullptr;
    return SessionBus::methodCall(bus, path, kActionsInterface, "DescribeAll");
}

}  // namespace

// The handler holds a bare `this`. The bus is shared and may outlive this object, so the
// destructor takes the handler off again.
GtkMenuModel::GtkMenuModel(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {
    bus_->setSignalHandler([this](DBusMessage* signal) { signalled(signal); });
}

void GtkMenuModel::signalled(DBusMessage* signal) {
    if (!dbus_message_is_signal(signal, kMenusInterface, "Changed")) return;
    const char* sender = dbus_message_get_sender(signal);
    const char* path = dbus_message_get_path(signal);
    if (!sender || !path) return;
    std::lock_guard lock(mutex_);
    // The window's model is read afresh when next asked for (it stays subscribed meanwhile).
    for (auto it = models_.begin(); it != models_.end();)
        it = it->first.second == path && (it->first.first == sender || it->first.first[0] != ':') ? models_.erase(it)
                                                                                              : std::next(it);
}

// Builds the call that adds or removes the match rule, or gives null when subscribed_ is already
// as wanted. The set changes under the lock before anything is sent, so that two threads reading
// the same window do not both add the rule. Sending the call is left to the caller.
DBusMessagePtr GtkMenuModel::subscription(const Key& key, bool on) {
    {
        std::lock_guard lock(mutex_);
        if (on == (subscribed_.count(key) > 0)) return nullptr;
        if (on) subscribed_.insert(key);
        else subscribed_.erase(key);
    }
    // RemoveMatch has to name the same rule as AddMatch did, so both are built from this text. The
    // parts can be joined as they are, because readModel() lets through only names that D-Bus
    // accepts, and those hold no quote.
    const std::string rule = "type='signal',sender='" + key.first + "',path='" + key.second + "',interface='" +
                             kMenusInterface + "',member='Changed'";
    DBusMessagePtr call = SessionBus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                 on ? "AddMatch" : "RemoveMatch");
    const char* text = rule.c_str();
    if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) call.reset();
    return call;
}

void GtkMenuModel::unsubscribe(const Key& key) {
    if (auto call = subscription(key, false)) bus_->send(std::move(call));
}

// GTK marks the access key with an underscore and writes a literal one twice: "_File" becomes
// "File" and "Save__as" becomes "Save_as". An underscore at the very end has nothing to mark and
// is dropped.
std::string GtkMenuModel::withoutMnemonics(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '_' && i + 1 < label.size()) ++i;
        else if (label[i] == '_') continue;
        out += label[i];
    }
    return out;
}

// Adds one Start reply to `menus`. The signature check stands in for type checks on the fixed
// parts, which are read below without looking at their types. `items` runs on from reply to reply,
// so the limit holds for the whole model and not for each group.
bool GtkMenuModel::parseStart(DBusMessage* reply, Menus& menus, std::size_t& items) {
    if (!reply || !dbus_message_has_signature(reply, "a(uuaa{sv})")) return false;
    DBusMessageIter top, group;
    dbus_message_iter_init(reply, &top);
    dbus_message_iter_recurse(&top, &group);
    for (; dbus_message_iter_get_arg_type(&group) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&group)) {
        DBusMessageIter s, list;
        dbus_message_iter_recurse(&group, &s);
        dbus_uint32_t groupId = 0, menuId = 0;
        dbus_message_iter_get_basic(&s, &groupId);
        dbus_message_iter_next(&s);
        dbus_message_iter_get_basic(&s, &menuId);
        dbus_message_iter_next(&s);
        dbus_message_iter_recurse(&s, &list);
        // A menu that is sent again replaces its earlier entries instead of doubling them.
        std::vector<Item>& menu = menus[{groupId, menuId}];
        menu.clear();
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_ARRAY; dbus_message_iter_next(&list)) {
            // Reaching the limit still counts as an answer: the entries read so far are kept.
            if (items >= kMaxItems) return true;
            ++items;
            menu.push_back(readItem(&list));
        }
    }
    return true;
}

namespace {

// One action's description, (bgav): enabled, parameter type, state (none or one).
GtkMenuModel::ActionState readActionState(DBusMessageIter* description) {
    // Both callers have checked the layout by signature, so the fields are read in order without
    // type checks. D-Bus has no optional value, hence the array around the state: when it is empty
    // the action has none, and `state` stays unset.
    DBusMessageIter s, states;
    dbus_message_iter_recurse(description, &s);
    GtkMenuModel::ActionState action;
    dbus_bool_t enabled = FALSE;
    dbus_message_iter_get_basic(&s, &enabled);
    action.enabled = enabled;
    dbus_message_iter_next(&s);  // the parameter type
    dbus_message_iter_next(&s);
    dbus_message_iter_recurse(&s, &states);
    if (dbus_message_iter_get_arg_type(&states) == DBUS_TYPE_VARIANT) {
        DBusMessageIter value;
        dbus_message_iter_recurse(&states, &value);
        action.state = readValue(&value);
    }
    return action;
}

}  // namespace

// Adds to `actions`, overwriting a name already there, and stops at kMaxItems. False means no
// usable reply; true with nothing added means an object that has no actions.
bool GtkMenuModel::parseDescribeAll(DBusMessage* reply, Actions& actions) {
    if (!reply || !dbus_message_has_signature(reply, "a{s(bgav)}")) return false;
    DBusMessageIter top, entry;
    dbus_message_iter_init(reply, &top);
    dbus_message_iter_recurse(&top, &entry);
    for (; dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entry)) {
        if (actions.size() >= kMaxItems) break;
        DBusMessageIter kv;
        dbus_message_iter_recurse(&entry, &kv);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&kv, &name);
        dbus_message_iter_next(&kv);
        if (name) actions[name] = readActionState(&kv);
    }
    return true;
}

// The reply does not repeat the action's name, so the caller passes the one it asked about.
bool GtkMenuModel::parseDescribe(DBusMessage* reply, const std::string& name, Actions& actions) {
    if (!reply || !dbus_message_has_signature(reply, "(bgav)")) return false;
    DBusMessageIter top;
    dbus_message_iter_init(reply, &top);
    actions[name] = readActionState(&top);
    return true;
}

namespace {

// Every entry of the model with the titles of its menu from the menu bar and its own title.
// Links may lead back up the tree, more than one of them: the walk ends at a depth and at a
// number of entries met, whatever the model.
void visitEntries(const GtkMenuModel::Menus& menus,
                  const std::function<void(const std::vector<std::string>&, const std::string&,
                                           const GtkMenuModel::Item&)>& visit) {
    // A stack shared by the whole walk: a title is pushed before its submenu is entered and popped
    // after it, so that each visit sees the path from the menu bar.
    std::vector<std::string> titles;
    std::size_t met = 0;
    std::function<void(const GtkMenuModel::Link&, int)> walk = [&](const GtkMenuModel::Link& link, int depth) {
        auto it = menus.find(link);
        if (it == menus.end() || depth > GtkMenuModel::kMaxDepth) return;
        for (const GtkMenuModel::Item& item : it->second) {
            // Counted over the whole walk and not for each menu. Once the limit is passed, each
            // level on the way back stops at its next entry too.
            if (++met > GtkMenuModel::kMaxItems) return;
            const std::string title = GtkMenuModel::withoutMnemonics(item.label);
            // A section only groups entries within the same menu, so it adds no title: Save in a
            // section of File is visited as {File} and "Save".
            if (item.section) walk(*item.section, depth + 1);
            // Without a title there is no path by which its entries could be asked for, so such a
            // submenu is left out.
            if (item.submenu && !title.empty()) {
                titles.push_back(title);
                walk(*item.submenu, depth + 1);
                titles.pop_back();
            }
            if (!title.empty()) visit(titles, title, item);
        }
    };
    // The menu bar itself is menu 0 of group 0, the group readModel() asks for first.
    walk({0, 0}, 0);
}

}  // namespace

// Groups the entries that have an action by the path of their menu. emplace keeps the first of two
// entries with the same title in one menu, so that one decides the mark.
GtkMenuModel::Toggles GtkMenuModel::toggles(const Menus& menus) {
    Toggles out;
    visitEntries(menus, [&](const std::vector<std::string>& titles, const std::string& title, const Item& item) {
        if (!item.action.empty()) out[titles].emplace(title, Toggle{item.action, item.target});
    });
    return out;
}

std::map<std::vector<std::string>, std::string> GtkMenuModel::filledOnOpening(const Menus& menus) {
    std::map<std::vector<std::string>, std::string> out;
    // The titles are taken by value because the entry's own is added to them: the key is the path
    // of the submenu itself, the form in which submenuAction() looks it up.
    visitEntries(menus, [&](std::vector<std::string> titles, const std::string& title, const Item& item) {
        if (!item.submenu || item.submenuAction.empty()) return;
        titles.push_back(title);
        out.emplace(std::move(titles), item.submenuAction);
    });
    return out;
}

// None means unknown and is not the same as off. With a target, as radio entries have, the entry
// is on when the state equals it: the state "left" marks the entry with target "left" and not the
// one with "right". Without a target only a boolean state gives an answer, so plain commands get
// no mark.
std::optional<bool> GtkMenuModel::checked(const Toggle& toggle, const Actions& windowActions,
                                          const Actions& applicationActions) {
    const Actions* actions = toggle.action.rfind("win.", 0) == 0   ? &windowActions
                             : toggle.action.rfind("app.", 0) == 0 ? &applicationActions
                                                                   : nullptr;
    if (!actions) return std::nullopt;
    // Both prefixes are four characters long, and the action lists leave them out: "win.show-grid"
    // is looked up as "show-grid".
    auto it = actions->find(toggle.action.substr(4));
    if (it == actions->end() || !it->second.state) return std::nullopt;
    const Value& state = *it->second.state;
    if (toggle.target) return state == *toggle.target;
    if (state.type == DBUS_TYPE_BOOLEAN) return state.text == "true";
    return std::nullopt;
}

// Each action in `menu` has to begin with "win." or "app.", since anything else would lose four
// characters and be sent to the application's path. The entries of a model's toggles do, having
// passed checked(). True as soon as one action was described, so others may be absent from the
// maps.
bool GtkMenuModel::readActions(const Paths& paths, const std::map<std::string, Toggle>& menu,
                               SessionBus::Deadline deadline, Actions& windowActions, Actions& applicationActions) {
    // One question per action the menu's entries name, all in one round: far less for the
    // application to answer than every action it has.
    std::vector<std::pair<bool, std::string>> asked;  // window's or application's, name
    std::vector<DBusMessagePtr> calls;
    for (const auto& [title, toggle] : menu) {
        const bool window = toggle.action.rfind("win.", 0) == 0;
        std::pair<bool, std::string> action{window, toggle.action.substr(4)};
        // Radio entries share one action and differ in their targets, so one question serves them
        // all. The flag keeps win.zoom and app.zoom apart.
        if (std::find(asked.begin(), asked.end(), action) != asked.end()) continue;
        DBusMessagePtr call = SessionBus::methodCall(paths.busName, window ? paths.windowPath : paths.applicationPath,
                                                     kActionsInterface, "Describe");
        const char* name = action.second.c_str();
        if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) call.reset();
        // Both lists grow together, even when the call is null, so that a reply's index still
        // finds its action.
        asked.push_back(std::move(action));
        calls.push_back(std::move(call));
    }
    auto replies = bus_->callAll(std::move(calls), deadline);
    // In the loop parseDescribe() stands left of the ||, so it runs for each reply; the other way
    // round, the first success would keep the rest from being read.
    bool answered = false;
    for (std::size_t i = 0; i < asked.size(); ++i)
        answered = parseDescribe(replies[i].get(), asked[i].second,
                                 asked[i].first ? windowActions : applicationActions) || answered;
    return answered;
}

// Walks the groups breadth first. If group 0 links to 1 and 2, and 1 links back to 0 and on to 3,
// the rounds ask for {0}, {1, 2} and {3}. None when the first round fails; if a later one does,
// the model is made of what came before.
std::optional<GtkMenuModel::Model> GtkMenuModel::readModel(const Paths& paths, SessionBus::Deadline deadline) {
    // Names that the bus would not take are no window of ours to subscribe to.
    if (!dbus_validate_bus_name(paths.busName.c_str(), nullptr) || !dbus_validate_path(paths.menuBarPath.c_str(), nullptr))
        return std::nullopt;
    const Key key{paths.busName, paths.menuBarPath};
    // Asked for ahead of the window's first Start on the same connection: the bus has the rule
    // before the application can signal anything.
    DBusMessagePtr subscribing = subscription(key, true);
    Model model;
    Menus menus;
    std::size_t items = 0;
    // `asked` collects the groups requested so far, which keeps circular links from being followed
    // twice and becomes the list End needs later. `round` holds only those to request next.
    std::vector<std::uint32_t> asked{0}, round{0};
    bool answered = false;
    for (int r = 0; r < kMaxRounds && !round.empty(); ++r) {
        std::vector<DBusMessagePtr> calls;
        const bool subscribes = r == 0 && subscribing;
        if (subscribes) calls.push_back(std::move(subscribing));
        calls.push_back(startCall(paths, round));
        if (r == 0) {
            // The actions' states travel with the first round.
            model.statesAsked = std::chrono::steady_clock::now();
            calls.push_back(describeAllCall(paths.busName, paths.windowPath));
            calls.push_back(describeAllCall(paths.busName, paths.applicationPath));
        }
        auto replies = bus_->callAll(std::move(calls), deadline);
        if (subscribes) {
            // A rule the bus did not take is asked for again with the next reading.
            if (!replies.front()) {
                std::lock_guard lock(mutex_);
                subscribed_.erase(key);
            }
            // Taken off the front so that index 0 is the Start reply in each round, and 1 and 2
            // are the action lists in the first.
            replies.erase(replies.begin());
        }
        if (r == 0) {
            if (replies[1]) parseDescribeAll(replies[1].get(), model.window);
            if (replies[2]) parseDescribeAll(replies[2].get(), model.application);
        }
        if (!parseStart(replies[0].get(), menus, items)) break;
        answered = true;
        round.clear();
        for (const auto& [link, entries] : menus)
            for (const Item& item : entries)
                for (const auto& next : {item.section, item.submenu})
                    if (next && std::find(asked.begin(), asked.end(), next->first) == asked.end() &&
                        asked.size() < kMaxGroups) {
                        asked.push_back(next->first);
                        round.push_back(next->first);
                    }
    }
    if (!answered) {
        // No menus were read that a signal could make stale, so the rule is taken back.
        unsubscribe(key);
        return std::nullopt;
    }
    // The groups stay subscribed while the model is kept: GTK signals their changes only so.
    model.groups = std::move(asked);
    model.answered = true;
    model.taken = std::chrono::steady_clock::now();
    model.filledOnOpening = filledOnOpening(menus);
    for (auto& [titles, entries] : toggles(menus)) {
        // Keeps the entries for which checked() has an answer, whether on or off. A menu left with
        // none of them is not entered in the model.
        std::map<std::string, Toggle> stateful;
        for (auto& [title, toggle] : entries)
            if (checked(toggle, model.window, model.application)) stateful.emplace(title, toggle);
        if (!stateful.empty()) model.toggles.emplace(titles, std::move(stateful));
    }
    return model;
}

GtkMenuModel::~GtkMenuModel() {
    // A model still being read ends by its deadline.
    std::map<Key, std::shared_future<void>> preparing;
    std::future<void> connecting;
    {
        // The futures are moved out and awaited without the lock: a reading ends in store(), which
        // needs mutex_, so waiting with it held would never finish.
        std::lock_guard lock(mutex_);
        preparing.swap(preparing_);
        connecting = std::move(connecting_);
    }
    for (auto& [key, reading] : preparing) reading.wait();
    if (connecting.valid()) connecting.wait();
    bus_->setSignalHandler({});
}

// `now` may lie before `taken`, when the model was stored while the caller waited. The difference
// is then negative and the model serves.
bool GtkMenuModel::serves(const Model& model, Time now) const {
    // A model is kept until it changes; a window that answered none is asked again after a while.
    return model.answered || now - model.taken < kModelLifetime;
}

// A failed reading is kept too, as an empty model with its time, which holds off the next attempt
// for kModelLifetime.
void GtkMenuModel::store(const Key& key, std::optional<Model> model) {
    if (!model) {
        model = Model{};
        model->taken = std::chrono::steady_clock::now();
    }
    std::vector<std::pair<Key, std::vector<std::uint32_t>>> dropped;
    {
        std::lock_guard lock(mutex_);
        // At 64 windows the whole table is emptied. The answered models among them are noted with
        // their groups, to be unsubscribed below, except for the window being stored, which is
        // still followed.
        if (models_.size() >= 64) {
            for (auto& [k, m] : models_)
                if (m.answered && !(k == key)) dropped.emplace_back(k, std::move(m.groups));
            models_.clear();
        }
        models_[key] = std::move(*model);
    }
    // Windows forgotten are no longer followed.
    for (auto& [k, groups] : dropped) {
        // Sent after the lock is released, since unsubscribe() takes mutex_ itself. End needs only
        // the bus name and the menu path, so the two action paths stay empty.
        bus_->send(endCall({k.first, k.second, {}, {}}, groups));
        unsubscribe(k);
    }
}

// Returns without waiting for the reading. Nothing is started while a kept model still serves,
// which includes a recent failure.
void GtkMenuModel::prepare(const Paths& paths, std::chrono::milliseconds limit) {
    if (paths.busName.empty() || paths.menuBarPath.empty()) return;
    const Key key{paths.busName, paths.menuBarPath};
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (auto it = models_.find(key); it != models_.end() && serves(it->second, start)) return;
    // The readings that ended, of this window and of others, are done with.
    for (auto it = preparing_.begin(); it != preparing_.end();)
        it = it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? preparing_.erase(it)
                                                                                         : std::next(it);
    // Overwriting a running reading could deadlock: the last future of a std::async task waits for
    // it when destroyed, while the task would be waiting in store() for the mutex held here.
    if (preparing_.count(key)) return;
    preparing_[key] = std::async(std::launch::async, [this, paths, key, deadline = start + limit] {
                          store(key, readModel(paths, deadline));
                      }).share();
}

// Works once per object: nobody calls get(), so connecting_ stays valid even after its task has
// ended. The task holds the bus and not `this`.
void GtkMenuModel::connectAhead(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    if (connecting_.valid()) return;
    // No calls: the connection alone, opened (or found open) by the deadline.
    connecting_ = std::async(std::launch::async, [bus = bus_, deadline = std::chrono::steady_clock::now() + limit] {
        bus->callAll({}, deadline);
    });
}

std::optional<GtkMenuModel::Model> GtkMenuModel::modelOf(const Paths& paths, SessionBus::Deadline deadline) {
    const Key key{paths.busName, paths.menuBarPath};
    // Taken before the wait, so that a failed reading that ends during it still serves as the
    // answer and is not repeated straight away.
    const auto start = std::chrono::steady_clock::now();
    std::shared_future<void> preparing;
    {
        std::lock_guard lock(mutex_);
        // The future is copied, since prepare() may erase its own entry while this thread waits
        // without the lock.
        if (auto it = preparing_.find(key); it != preparing_.end()) preparing = it->second;
    }
    // The reading begun when the window came to the front, instead of a second one.
    if (preparing.valid()) preparing.wait_until(deadline);
    {
        std::lock_guard lock(mutex_);
        auto it = models_.find(key);
        if (it != models_.end() && serves(it->second, start)) {
            if (!it->second.answered) return std::nullopt;
            return it->second;
        }
        if (preparing.valid() && preparing.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return std::nullopt;  // it is still reading: no answer in time
    }
    // Reached when no kept model serves and no reading is under way from before: the window is
    // new, a signal dropped its model, or a failure has run out. The deadline is still the
    // caller's, partly spent by any wait above.
    auto model = readModel(paths, deadline);
    store(key, model);
    return model;
}

// Gives the entries of the menu at `titles` whose state is known, by title. The result is empty
// when the model, the menu or the answers cannot be had, so a missing title means unknown and not
// off.
std::map<std::string, bool> GtkMenuModel::marks(const Paths& paths, const std::vector<std::string>& titles,
                                                std::chrono::milliseconds limit, std::optional<Time> readBegan) {
    if (paths.busName.empty() || paths.menuBarPath.empty() || titles.empty()) return {};
    const auto start = std::chrono::steady_clock::now();
    const SessionBus::Deadline deadline = start + limit;
    auto model = modelOf(paths, deadline);
    if (!model) return {};
    auto menu = model->toggles.find(titles);
    if (menu == model->toggles.end()) return {};
    Actions window = model->window, application = model->application;
    // States are fresh enough if they were asked for no earlier than readBegan, or than this call
    // when there is none. With readBegan at 100 ms, states asked for at 150 are used as they are;
    // without it, a call at 200 asks again.
    if (model->statesAsked < readBegan.value_or(start)) {
        // Emptied first, so that an action that does not answer now gets no mark instead of its
        // former state.
        window.clear();
        application.clear();
        if (!readActions(paths, menu->second, deadline, window, application)) {
            // An application that does not answer is not asked again for a while: each menu
            // would wait for it once more.
            store({paths.busName, paths.menuBarPath}, std::nullopt);
            return {};
        }
        // A change signalled before those answers: the model is read again, with the states.
        std::lock_guard lock(mutex_);
        if (!models_.count({paths.busName, paths.menuBarPath})) menu = model->toggles.end();
    }
    if (menu == model->toggles.end()) {
        // Replacing the model invalidates `menu`, so the titles are looked up again. The states
        // are taken from the new model as well, so that entries and states belong to one reading.
        model = modelOf(paths, deadline);
        if (!model) return {};
        menu = model->toggles.find(titles);
        if (menu == model->toggles.end()) return {};
        window = model->window;
        application = model->application;
    }
    std::map<std::string, bool> out;
    for (const auto& [title, toggle] : menu->second)
        if (auto on = checked(toggle, window, application)) out[title] = *on;
    return out;
}

// `titles` is the path of the submenu with its own title last. None stands both for a model that
// could not be had and for a submenu that names no such action.
std::optional<std::string> GtkMenuModel::submenuAction(const Paths& paths, const std::vector<std::string>& titles,
                                                       std::chrono::milliseconds limit) {
    if (paths.busName.empty() || paths.menuBarPath.empty() || titles.empty()) return std::nullopt;
    const auto model = modelOf(paths, std::chrono::steady_clock::now() + limit);
    if (!model) return std::nullopt;
    auto it = model->filledOnOpening.find(titles);
    return it == model->filledOnOpening.end() ? std::nullopt : std::optional(it->second);
}

// Handles boolean states only. True means that the application answered with a method return;
// whether the state really changed is not looked at.
bool GtkMenuModel::setActionState(const Paths& paths, const std::string& action, bool on,
                                  std::chrono::milliseconds limit) {
    const bool window = action.rfind("win.", 0) == 0;
    if (!window && action.rfind("app.", 0) != 0) return false;
    const std::string& path = window ? paths.windowPath : paths.applicationPath;
    if (paths.busName.empty() || path.empty()) return false;
    DBusMessagePtr call = SessionBus::methodCall(paths.busName, path, kActionsInterface, "SetState");
    if (!call) return false;
    // (s name, v state, a{sv} platform data)
    const std::string name = action.substr(4);
    const char* n = name.c_str();
    const dbus_bool_t state = on ? TRUE : FALSE;
    DBusMessageIter args, variant, data;
    dbus_message_iter_init_append(call.get(), &args);
    // The chain stops at the first append that fails. The platform data stays empty, but its array
    // has to be there, or the arguments would not have the signature sva{sv}.
    if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &n) ||
        !dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant) ||
        !dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &state) ||
        !dbus_message_iter_close_container(&args, &variant) ||
        !dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &data) ||
        !dbus_message_iter_close_container(&args, &data))
        return false;
    std::vector<DBusMessagePtr> calls;
    calls.push_back(std::move(call));
    auto replies = bus_->callAll(std::move(calls), std::chrono::steady_clock::now() + limit);
    return replies[0] && dbus_message_get_type(replies[0].get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

// Does for the whole model what marks() does for one menu, with the same rule for when states are
// fresh. The renewed states cost one round of calls, however many menus there are.
GtkMenuModel::AllMarks GtkMenuModel::allMarks(const Paths& paths, std::chrono::milliseconds limit,
                                              std::optional<Time> readBegan) {
    if (paths.busName.empty() || paths.menuBarPath.empty()) return {};
    const auto start = std::chrono::steady_clock::now();
    const SessionBus::Deadline deadline = start + limit;
    auto model = modelOf(paths, deadline);
    if (!model || model->toggles.empty()) return {};
    Actions window = model->window, application = model->application;
    if (model->statesAsked < readBegan.value_or(start)) {
        // Every action the menus name, once, in one round.
        window.clear();
        application.clear();
        // Keyed by action, so a radio group of four entries puts in one. Whichever entry's target
        // is kept does not matter, since readActions() uses the action alone.
        std::map<std::string, Toggle> all;
        for (const auto& [titles, menu] : model->toggles)
            for (const auto& [title, toggle] : menu) all.emplace(toggle.action, toggle);
        if (!readActions(paths, all, deadline, window, application)) {
            store({paths.busName, paths.menuBarPath}, std::nullopt);
            return {};
        }
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            changed = !models_.count({paths.busName, paths.menuBarPath});
        }
        // A change signalled before those answers: the model is read again, with the states.
        if (changed) {
            // The loop below runs over `model`, so after this both the entries and their states
            // come from the new reading.
            model = modelOf(paths, deadline);
            if (!model) return {};
            window = model->window;
            application = model->application;
        }
    }
    // A menu gets its place only through an entry with a known state, so none appears in the
    // result empty.
    AllMarks out;
    for (const auto& [titles, menu] : model->toggles)
        for (const auto& [title, toggle] : menu)
            if (auto on = checked(toggle, window, application)) out[titles][title] = *on;
    return out;
}

}  // namespace tarnlow::lnx
