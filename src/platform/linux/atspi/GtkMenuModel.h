#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/atspi/SessionBus.h"
#include "platform/linux/x11/ActiveWindow.h"

namespace tarnlow::lnx {

// The menu model and actions a GTK application publishes for a window on the session bus
// (org.gtk.Menus at the window's menu-bar path, org.gtk.Actions at its window and application
// paths). GTK shows the toggles of such menus as plain items on the accessibility bus: their
// check marks are the states of the actions they name.
//
// The model (which entry names which action) is read once per window and kept until the
// application signals that it changed; the states of the actions are read for every read of the
// menus (those read with the model serve a read under way since before they were asked for).
// Everything the application sends is checked as it is read: a reply of another shape gives
// nothing.
class GtkMenuModel {
public:
    using Paths = ActiveWindowInfo::GtkPaths;

    // How long a window that answered no model counts as one without a model.
    static constexpr std::chrono::seconds kModelLifetime{10};
    // Bounds of one model read, so that a strange model cannot hold us up.
    static constexpr int kMaxRounds = 8;
    static constexpr std::size_t kMaxGroups = 512;
    static constexpr std::size_t kMaxItems = 20000;
    static constexpr int kMaxDepth = 16;

    explicit GtkMenuModel(std::shared_ptr<SessionBus> bus);
    ~GtkMenuModel();
    GtkMenuModel(const GtkMenuModel&) = delete;
    GtkMenuModel& operator=(const GtkMenuModel&) = delete;

    // Begins reading the window's model in the background, unless it is known: the window has
    // come to the front, and its menus will be asked about soon. The actions' states come with
    // it; they serve only a read of the menus that began before they were asked for.
    void prepare(const Paths& paths, std::chrono::milliseconds limit);
    // Connects to the session bus in the background, for a model about to be read: the
    // connection's greeting takes rounds of its own.
    void connectAhead(std::chrono::milliseconds limit);

    using Time = std::chrono::steady_clock::time_point;
    // The check marks of the entries of the menu that `titles` lead to from the menu bar, by
    // entry title: for the entries whose action has a state. Empty when the window publishes
    // no model, or when the application does not answer within `limit` (all questions together).
    // States asked for since `readBegan` (the start of the read of the menus that asks) are not
    // asked again.
    std::map<std::string, bool> marks(const Paths& paths, const std::vector<std::string>& titles,
                                      std::chrono::milliseconds limit, std::optional<Time> readBegan = std::nullopt);
    // The check marks of every menu of the window at once (by the titles that lead to it), with
    // the actions' states read in one round: for a read of all the menus.
    using AllMarks = std::map<std::vector<std::string>, std::map<std::string, bool>>;
    AllMarks allMarks(const Paths& paths, std::chrono::milliseconds limit, std::optional<Time> readBegan = std::nullopt);
    // The submenu action of the menu that `titles` lead to, where the application fills that
    // menu only as it opens: GTK sets the action's state while the menu is open. Nothing where
    // the entry names none, or the window publishes no model or does not answer within `limit`.
    std::optional<std::string> submenuAction(const Paths& paths, const std::vector<std::string>& titles,
                                             std::chrono::milliseconds limit);
    // Sets a boolean action's state ("win.x" or "app.x"), as GTK sets a submenu action when its
    // menu opens or closes; false where it was not answered within `limit`.
    bool setActionState(const Paths& paths, const std::string& action, bool on, std::chrono::milliseconds limit);

    // A basic value of a variant, as its type code and text ("b" "true", "s" "none", "i" "4").
    struct Value {
        char type = 0;
        std::string text;
        bool operator==(const Value&) const = default;
    };
    using Link = std::pair<std::uint32_t, std::uint32_t>;  // group, menu
    struct Item {
        std::string label;
        std::string action;
        std::optional<Value> target;
        std::optional<Link> section, submenu;
        std::string submenuAction;
    };
    using Menus = std::map<Link, std::vector<Item>>;
    // One reply of org.gtk.Menus.Start: adds its menus. False when the reply has another shape.
    static bool parseStart(DBusMessage* reply, Menus& menus, std::size_t& items);

    struct ActionState {
        bool enabled = false;
        std::optional<Value> state;
    };
    using Actions = std::map<std::string, ActionState>;
    // One reply of org.gtk.Actions.DescribeAll, or of Describe for the action `name`. False when
    // it has another shape.
    static bool parseDescribeAll(DBusMessage* reply, Actions& actions);
    static bool parseDescribe(DBusMessage* reply, const std::string& name, Actions& actions);

    // The action an entry names ("win.x" or "app.x") and the target that checks it.
    struct Toggle {
        std::string action;
        std::optional<Value> target;
    };
    // The entries that name an action, by the titles of their menu from the menu bar and then
    // by their own title (mnemonic marks removed). Sections add no title; the first of two
    // entries with one title counts.
    using Toggles = std::map<std::vector<std::string>, std::map<std::string, Toggle>>;
    static Toggles toggles(const Menus& menus);
    // The menus, by their titles from the menu bar, whose entry names a submenu action, and
    // that action.
    static std::map<std::vector<std::string>, std::string> filledOnOpening(const Menus& menus);

    // The check mark the states give an entry: nothing when its action has no state.
    static std::optional<bool> checked(const Toggle& toggle, const Actions& windowActions,
                                       const Actions& applicationActions);

    // A label without its mnemonic marks ("Line N_umbers" is "Line Numbers", "__" an underscore).
    static std::string withoutMnemonics(const std::string& label);

private:
    struct Model {
        Toggles toggles;  // only entries whose action has a state
        Time taken;
        bool answered = false;  // else the window answered no model
        // The actions' states read with it, and when they were asked for.
        Actions window, application;
        Time statesAsked;
        std::vector<std::uint32_t> groups;  // subscribed to
        std::map<std::vector<std::string>, std::string> filledOnOpening;
    };
    // Reads the model and, in the same first round, the actions' states; subscribes to the
    // signal of its changes.
    std::optional<Model> readModel(const Paths& paths, SessionBus::Deadline deadline);
    // The states of the actions the entries of `menu` name. False when nothing was answered.
    bool readActions(const Paths& paths, const std::map<std::string, Toggle>& menu, SessionBus::Deadline deadline,
                     Actions& windowActions, Actions& applicationActions);

    using Key = std::pair<std::string, std::string>;  // bus name and menu-bar path
    void store(const Key& key, std::optional<Model> model);
    // A model known for the window that still serves.
    bool serves(const Model& model, Time now) const;
    // The window's model, known or read now (waiting for a reading begun earlier).
    std::optional<Model> modelOf(const Paths& paths, SessionBus::Deadline deadline);
    // The application's signal that a model changed: it is read again when next asked for.
    void signalled(DBusMessage* signal);
    // The call that adds (or removes) the rule letting the window's signal of a change through;
    // null where that is already so.
    DBusMessagePtr subscription(const Key& key, bool on);
    void unsubscribe(const Key& key);

    std::shared_ptr<SessionBus> bus_;
    std::mutex mutex_;
    std::map<Key, Model> models_;
    std::set<Key> subscribed_;  // windows whose changes are signalled to us
    // Last: the readings in the background end before what they use goes.
    std::map<Key, std::shared_future<void>> preparing_;
    std::future<void> connecting_;
};

}  // namespace tarnlow::lnx
