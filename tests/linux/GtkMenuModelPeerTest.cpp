// The menu model and actions of a GTK window read over real D-Bus: GtkMenuModel against a small
// application on a private bus daemon, counting what the application is asked.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "platform/linux/atspi/GtkMenuModel.h"

namespace tarnlow::lnx {
namespace {

using namespace std::chrono_literals;
using Titles = std::vector<std::string>;
using Marks = std::map<std::string, bool>;

// The peer answers Start at the menu bar's path, Describe and DescribeAll at the window's path for
// actions written win.x and at the application's for app.x. SetState is accepted at the window's
// path alone.
constexpr const char* kMenuBar = "/org/example/menus/menubar";
constexpr const char* kWindow = "/org/example/window/1";
constexpr const char* kApplication = "/org/example";

// An application publishing, as GTK does, a menu bar of View (two toggles, one in a section, and
// an entry without state) and Document (a toggle and a radio submenu) in four groups, so that
// the model comes in three rounds.
class FakeGtkApplication : public BusPeer {
public:
    // `section` and `submenu` link to another menu as (group, menu). An empty label or action is
    // left out of the reply, so a section entry goes over the bus with its :section link and
    // nothing else.
    struct Entry {
        std::string label, action;
        std::optional<int> target;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> section, submenu;
    };
    // The state is a boolean in `flag`, an integer in `number`, or absent when neither is set. If
    // both were set, description() would send the flag.
    struct Action {
        std::optional<bool> flag;
        std::optional<int> number;
    };

    // Start is answered after this long; never, without `answersStart`.
    std::chrono::milliseconds startDelay{0};
    std::atomic<bool> answersStart{true};

    // Menus are keyed by (group, menu). The bar in group 0 links to groups 1 and 2, and Tab Size
    // in group 2 links to group 3, so a reader following the links asks Start for {0}, then {1,
    // 2}, then {3}. The count of 3 in the tests comes from here; a further group below group 3
    // would make it 4.
    FakeGtkApplication() {
        auto item = [](std::string label, std::string action, std::optional<int> target = std::nullopt) {
            return Entry{std::move(label), std::move(action), target, std::nullopt, std::nullopt};
        };
        auto submenu = [](std::string label, std::uint32_t group) {
            return Entry{std::move(label), "", std::nullopt, std::nullopt, std::pair{group, 0u}};
        };
        // The section lies in group 1 like the menu that holds it, so Menubar arrives in the same
        // reply as the rest of View and costs no round of its own.
        const Entry section{"", "", std::nullopt, std::pair{1u, 1u}, std::nullopt};
        menus_[{0, 0}] = {submenu("_View", 1), submenu("_Document", 2)};
        menus_[{1, 0}] = {item("Line N_umbers", "win.line-numbers"), item("Select _Font...", "win.select-font"), section};
        menus_[{1, 1}] = {item("_Menubar", "app.menubar")};
        menus_[{2, 0}] = {submenu("Tab _Size", 3), item("Word Wrap", "win.wrap")};
        // Radio entries share one action and differ in their target. The one whose target equals
        // the state is checked: with tab-size at 8, "8" is on and "4" is off.
        menus_[{3, 0}] = {item("4", "win.tab-size", 4), item("8", "win.tab-size", 8)};
        window_["line-numbers"].flag = true;
        // Operator [] creates the action with neither flag nor number, so it is described with an
        // empty state array.
        window_["select-font"];
        window_["wrap"].flag = false;
        window_["tab-size"].number = 8;
        application_["menubar"].flag = true;
    }
    // stop() is called here because the base destructor runs after the menus, the mutex and the
    // action maps are gone, and answer() uses them.
    ~FakeGtkApplication() override { stop(); }

    GtkMenuModel::Paths paths() const { return {name(), kMenuBar, kWindow, kApplication}; }

    // Looking up a member that has not been called yet inserts it with 0, so even this read
    // changes the map and needs the lock.
    int asked(const std::string& member) {
        std::lock_guard lock(mutex_);
        return asked_[member];
    }
    // No signal goes out, so a reader learns of the new value by describing the action again. A
    // name not in the map would be added as a new action.
    void setFlag(const std::string& windowAction, bool on) {
        std::lock_guard lock(mutex_);
        window_[windowAction].flag = on;
    }
    // View gains a toggle, and the application says so, as GTK does to its subscribers.
    void addToView(const std::string& label, const std::string& action) {
        {
            // The lock ends with this block. The entry and its action are both in place before the
            // signal is sent, so a reading prompted by the signal finds them.
            std::lock_guard lock(mutex_);
            menus_[{1, 0}].insert(menus_[{1, 0}].begin(), Entry{label, "win." + action, std::nullopt, std::nullopt, std::nullopt});
            window_[action].flag = true;
        }
        // The signal's array is closed empty: it says that the menus changed but not how, so the
        // reader has to fetch the model again to find the new entry.
        DBusMessage* signal = dbus_message_new_signal(kMenuBar, "org.gtk.Menus", "Changed");
        DBusMessageIter top, list;
        dbus_message_iter_init_append(signal, &top);
        dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "(uuuuaa{sv})", &list);
        dbus_message_iter_close_container(&top, &list);
        dbus_connection_send(connection(), signal, nullptr);
        dbus_connection_flush(connection());
        dbus_message_unref(signal);
    }

private:
    // The handlers return a new message, or null for a call they cannot serve. Null, like an
    // unmatched member or path, becomes an error reply, so the caller is not left waiting. The
    // exception is Start with `answersStart` off, which returns without a reply.
    void answer(DBusMessage* call) override {
        const std::string member = dbus_message_get_member(call);
        const std::string path = dbus_message_get_path(call);
        {
            // The lock has its own scope because the handlers below lock the same mutex, which is
            // not recursive; holding it across them would deadlock. Counting comes before the
            // delay, so a test sees a call as soon as it arrives.
            std::lock_guard lock(mutex_);
            ++asked_[member];
        }
        DBusMessage* reply = nullptr;
        if (member == "Start" && path == kMenuBar) {
            if (!answersStart) return;
            // The mutex is free during the sleep, so a test can read counters and change states
            // meanwhile. With 100ms per Start, the three rounds of a model take at least 300ms.
            std::this_thread::sleep_for(startDelay);
            reply = startReply(call);
        } else if (member == "End") {
            reply = dbus_message_new_method_return(call);
        } else if (member == "DescribeAll" && (path == kWindow || path == kApplication)) {
            reply = describeAll(call, path == kWindow);
        } else if (member == "Describe" && (path == kWindow || path == kApplication)) {
            reply = describe(call, path == kWindow);
        } else if (member == "SetState" && path == kWindow) {
            reply = setState(call);
        }
        if (!reply) reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method here");
        dbus_connection_send(connection(), reply, nullptr);
        // Sending takes a reference of its own; this releases the one that came with creating the
        // reply.
        dbus_message_unref(reply);
    }

    // SetState (s name, v state, a{sv}) of a boolean window action.
    DBusMessage* setState(DBusMessage* call) {
        // Once the signature is checked, the name and the variant can be read without testing
        // their types. What the variant holds is not part of the signature and is checked
        // separately below.
        if (!dbus_message_has_signature(call, "sva{sv}")) return nullptr;
        DBusMessageIter args, value;
        dbus_message_iter_init(call, &args);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&args, &name);
        dbus_message_iter_next(&args);
        dbus_message_iter_recurse(&args, &value);
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) return nullptr;
        dbus_bool_t on = FALSE;
        dbus_message_iter_get_basic(&value, &on);
        std::lock_guard lock(mutex_);
        auto it = window_.find(name);
        // An action without a boolean state is refused: tab-size holds a number, so setting it to
        // true ends in an error reply and it stays 8.
        if (it == window_.end() || !it->second.flag) return nullptr;
        it->second.flag = on != FALSE;
        return dbus_message_new_method_return(call);
    }

    // `value` is the address of the value, as libdbus wants it: for a string a pointer to the char
    // pointer, for a boolean a pointer to a dbus_bool_t. `signature` and `type` must name the same
    // type, as "i" and DBUS_TYPE_INT32 do.
    static void variant(DBusMessageIter* into, const char* signature, int type, const void* value) {
        DBusMessageIter v;
        dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &v);
        dbus_message_iter_append_basic(&v, type, value);
        dbus_message_iter_close_container(into, &v);
    }
    static void attribute(DBusMessageIter* dict, const char* key, const char* signature, int type, const void* value) {
        DBusMessageIter entry;
        dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        variant(&entry, signature, type, value);
        dbus_message_iter_close_container(dict, &entry);
    }
    // The variant holds a struct of two numbers, group then menu. Containers are closed in reverse
    // order of opening, struct, variant, entry, as libdbus requires.
    static void link(DBusMessageIter* dict, const char* key, std::pair<std::uint32_t, std::uint32_t> to) {
        DBusMessageIter entry, v, s;
        dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "(uu)", &v);
        dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &s);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &to.first);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &to.second);
        dbus_message_iter_close_container(&v, &s);
        dbus_message_iter_close_container(&entry, &v);
        dbus_message_iter_close_container(dict, &entry);
    }

    // Answers with the menus of the requested groups as they stand now. Groups {1, 2} give (1, 0),
    // (1, 1) and (2, 0) in the map's order. A group without menus adds nothing, so the array may
    // be empty.
    DBusMessage* startReply(DBusMessage* call) {
        std::lock_guard lock(mutex_);
        dbus_uint32_t* groups = nullptr;
        int count = 0;
        // For an array of fixed-size numbers libdbus hands out a pointer into the message itself,
        // so `groups` is not freed and is valid as long as `call` is.
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &groups, &count, DBUS_TYPE_INVALID))
            return nullptr;
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter top, list;
        dbus_message_iter_init_append(reply, &top);
        dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "(uuaa{sv})", &list);
        for (const auto& [at, entries] : menus_) {
            if (std::find(groups, groups + count, at.first) == groups + count) continue;
            DBusMessageIter menu, items;
            dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &menu);
            dbus_message_iter_append_basic(&menu, DBUS_TYPE_UINT32, &at.first);
            dbus_message_iter_append_basic(&menu, DBUS_TYPE_UINT32, &at.second);
            dbus_message_iter_open_container(&menu, DBUS_TYPE_ARRAY, "a{sv}", &items);
            for (const Entry& e : entries) {
                DBusMessageIter dict;
                dbus_message_iter_open_container(&items, DBUS_TYPE_ARRAY, "{sv}", &dict);
                const char* label = e.label.c_str();
                const char* action = e.action.c_str();
                if (!e.label.empty()) attribute(&dict, "label", "s", DBUS_TYPE_STRING, &label);
                if (!e.action.empty()) attribute(&dict, "action", "s", DBUS_TYPE_STRING, &action);
                if (e.target) {
                    const dbus_int32_t target = *e.target;
                    attribute(&dict, "target", "i", DBUS_TYPE_INT32, &target);
                }
                if (e.section) link(&dict, ":section", *e.section);
                if (e.submenu) link(&dict, ":submenu", *e.submenu);
                dbus_message_iter_close_container(&items, &dict);
            }
            dbus_message_iter_close_container(&menu, &items);
            dbus_message_iter_close_container(&list, &menu);
        }
        dbus_message_iter_close_container(&top, &list);
        return reply;
    }

    // Writes the struct (bgav): enabled, parameter type, state. The state is an array so that it
    // can be absent: one variant for wrap or tab-size, none for select-font.
    static void description(DBusMessageIter* into, const Action& action) {
        DBusMessageIter s, states;
        dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &s);
        const dbus_bool_t enabled = TRUE;
        const char* parameter = "";
        dbus_message_iter_append_basic(&s, DBUS_TYPE_BOOLEAN, &enabled);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_SIGNATURE, &parameter);
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "v", &states);
        if (action.flag) {
            const dbus_bool_t on = *action.flag;
            variant(&states, "b", DBUS_TYPE_BOOLEAN, &on);
        } else if (action.number) {
            const dbus_int32_t n = *action.number;
            variant(&states, "i", DBUS_TYPE_INT32, &n);
        }
        dbus_message_iter_close_container(&s, &states);
        dbus_message_iter_close_container(into, &s);
    }

    // Actions are keyed by bare names such as wrap; the win. or app. prefix stands in the menu
    // entries. A reader therefore needs one call per object to know the states behind a whole menu
    // bar.
    DBusMessage* describeAll(DBusMessage* call, bool window) {
        std::lock_guard lock(mutex_);
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter top, dict;
        dbus_message_iter_init_append(reply, &top);
        dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "{s(bgav)}", &dict);
        for (const auto& [name, action] : window ? window_ : application_) {
            DBusMessageIter entry;
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            const char* n = name.c_str();
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &n);
            description(&entry, action);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&top, &dict);
        return reply;
    }

    // Unlike in describeAll(), the body is the struct itself, without the name. An unknown action
    // gives null and so an error reply.
    DBusMessage* describe(DBusMessage* call, bool window) {
        const char* name = nullptr;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return nullptr;
        std::lock_guard lock(mutex_);
        const auto& actions = window ? window_ : application_;
        auto it = actions.find(name);
        if (it == actions.end()) return nullptr;
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter top;
        dbus_message_iter_init_append(reply, &top);
        description(&top, it->second);
        return reply;
    }

    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Entry>> menus_;
    std::mutex mutex_;
    std::map<std::string, Action> window_, application_;
    std::map<std::string, int> asked_;
};

struct ModelOverTheBus : ::testing::Test {
    void SetUp() override {
        // Skipping in SetUp leaves out the test body too, so a machine without dbus-daemon reports
        // a skip and not a failure.
        if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon could be started for a private bus";
        ASSERT_TRUE(app.start(bus.address()));
        model = std::make_unique<GtkMenuModel>(std::make_shared<SessionBus>(bus.address()));
    }
    // Waits (a while at most) until the application was asked so often.
    void untilAsked(const std::string& member, int times) {
        // On a timeout this simply returns; a call that did not come then shows in the
        // expectations that follow.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (app.asked(member) < times && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    }
    // Members are destroyed in reverse order: the model first, then the application, then the bus
    // both of them talk over. Keep the bus declared first.
    PrivateBus bus;
    FakeGtkApplication app;
    std::unique_ptr<GtkMenuModel> model;
};

TEST_F(ModelOverTheBus, AModelReadAsTheWindowComesToTheFrontServesTheMenusWithStatesReadWhenAsked) {
    app.startDelay = 100ms;
    model->prepare(app.paths(), 1500ms);
    // One DescribeAll goes to the window and one to the application. The delayed second and third
    // rounds of Start keep the model incomplete for a while after the first.
    untilAsked("DescribeAll", 2);
    // Asked while the model is still being read: it waits for that reading instead of a second.
    EXPECT_EQ(model->marks(app.paths(), {"View"}, 1500ms), (Marks{{"Line Numbers", true}, {"Menubar", true}}));
    EXPECT_EQ(app.asked("Start"), 3) << "one reading of the model, three rounds";
    EXPECT_EQ(app.asked("DescribeAll"), 2) << "the first round's, for which entries are toggles";
    EXPECT_EQ(app.asked("Describe"), 2) << "the menu's own actions, read at the question";

    // No signal goes with this change, so the false expected next has to come from a new Describe
    // and not from a state kept with the model.
    app.setFlag("line-numbers", false);
    EXPECT_EQ(model->marks(app.paths(), {"View"}, 1500ms), (Marks{{"Line Numbers", false}, {"Menubar", true}}));
    EXPECT_EQ(model->marks(app.paths(), {"Document", "Tab Size"}, 1500ms), (Marks{{"4", false}, {"8", true}}));
    EXPECT_TRUE(model->marks(app.paths(), {"Help"}, 1500ms).empty());
    EXPECT_EQ(app.asked("Start"), 3) << "the model is kept for the window";
    model->prepare(app.paths(), 1500ms);
    EXPECT_EQ(app.asked("Start"), 3) << "nor read again as the window comes to the front again";
}

TEST_F(ModelOverTheBus, AReadOfEveryMenuAsksEachActionOnce) {
    model->prepare(app.paths(), 1500ms);
    untilAsked("DescribeAll", 2);
    app.setFlag("wrap", true);
    // Keys are the titles that lead to a menu. The bar's own entries name no action, so the bar
    // has no key, and Tab Size is missing from Document's marks for the same reason.
    const GtkMenuModel::AllMarks expected{{Titles{"View"}, {{"Line Numbers", true}, {"Menubar", true}}},
                                          {Titles{"Document"}, {{"Word Wrap", true}}},
                                          {Titles{"Document", "Tab Size"}, {{"4", false}, {"8", true}}}};
    EXPECT_EQ(model->allMarks(app.paths(), 1500ms), expected);
    // Four actions with a state; the entry without one is no toggle and is not asked about.
    EXPECT_EQ(app.asked("Describe"), 4);
    // Without a model known, the states come with it.
    GtkMenuModel fresh(std::make_shared<SessionBus>(bus.address()));
    // The second model knows nothing yet and reads three rounds of its own, which takes Start from
    // 3 to 6. It uses the states from its own DescribeAll calls, so Describe stays at 4 and wrap
    // is already true.
    EXPECT_EQ(fresh.allMarks(app.paths(), 1500ms), expected);
    EXPECT_EQ(app.asked("Describe"), 4);
    EXPECT_EQ(app.asked("Start"), 6);
}

// As GTK sets a submenu action while its menu is open.
TEST_F(ModelOverTheBus, ABooleanActionsStateIsSet) {
    EXPECT_TRUE(model->setActionState(app.paths(), "win.wrap", true, 1500ms));
    EXPECT_EQ(model->marks(app.paths(), {"Document"}, 1500ms), (Marks{{"Word Wrap", true}}));
    EXPECT_TRUE(model->setActionState(app.paths(), "win.wrap", false, 1500ms));
    EXPECT_EQ(model->marks(app.paths(), {"Document"}, 1500ms), (Marks{{"Word Wrap", false}}));
    // Refused, or not an action of the window's or the application's: nothing set.
    EXPECT_FALSE(model->setActionState(app.paths(), "win.tab-size", true, 1500ms));
    // A prefix that names neither the window nor the application leaves no object to ask, so this
    // call is not sent. The 3 below are the two for wrap and the refused one for tab-size.
    EXPECT_FALSE(model->setActionState(app.paths(), "other.wrap", true, 1500ms));
    EXPECT_EQ(app.asked("SetState"), 3);
}

TEST_F(ModelOverTheBus, TheStatesReadWithTheModelServeAReadBegunBeforeThem) {
    const auto began = std::chrono::steady_clock::now();
    model->prepare(app.paths(), 1500ms);
    const GtkMenuModel::AllMarks expected{{Titles{"View"}, {{"Line Numbers", true}, {"Menubar", true}}},
                                          {Titles{"Document"}, {{"Word Wrap", false}}},
                                          {Titles{"Document", "Tab Size"}, {{"4", false}, {"8", true}}}};
    // `began` was taken before prepare(), so the states that arrived with the model are newer than
    // the start of this read and fresh enough for it.
    EXPECT_EQ(model->allMarks(app.paths(), 1500ms, began), expected);
    EXPECT_EQ(app.asked("Describe"), 0) << "the read under way takes the states that came with the model";
    // A read that begins later asks for itself.
    app.setFlag("wrap", true);
    const auto later = model->allMarks(app.paths(), 1500ms, std::chrono::steady_clock::now());
    EXPECT_EQ(later.at(Titles{"Document"}).at("Word Wrap"), true);
    EXPECT_EQ(app.asked("Describe"), 4);
    EXPECT_EQ(app.asked("Start"), 3);
}

TEST_F(ModelOverTheBus, AModelIsKeptUntilTheApplicationSignalsThatItChanged) {
    model->prepare(app.paths(), 1500ms);
    EXPECT_EQ(model->marks(app.paths(), {"View"}, 1500ms), (Marks{{"Line Numbers", true}, {"Menubar", true}}));
    for (int i = 0; i < 3; ++i) model->marks(app.paths(), {"View"}, 1500ms);
    EXPECT_EQ(app.asked("Start"), 3) << "one reading of the model, however often it is asked about";
    EXPECT_EQ(app.asked("End"), 0) << "it stays subscribed, so that its changes are signalled";
    // The signal arrives before the answers to the next question: that question sees the change.
    app.addToView("Show _Grid", "grid");
    EXPECT_EQ(model->marks(app.paths(), {"View"}, 1500ms),
              (Marks{{"Show Grid", true}, {"Line Numbers", true}, {"Menubar", true}}));
    // The change costs one more reading of three rounds, 3 + 3, and the question after it is
    // served from the new model.
    EXPECT_EQ(app.asked("Start"), 6);
    model->marks(app.paths(), {"View"}, 1500ms);
    EXPECT_EQ(app.asked("Start"), 6);
}

TEST_F(ModelOverTheBus, AnApplicationThatNeverSendsItsModelCostsOneLimit) {
    app.answersStart = false;
    const auto limit = 300ms;
    const auto began = std::chrono::steady_clock::now();
    model->prepare(app.paths(), limit);
    EXPECT_TRUE(model->marks(app.paths(), {"View"}, limit).empty());
    EXPECT_TRUE(model->allMarks(app.paths(), limit).empty());
    // Three calls that each waited out 300ms would take 900ms; the bound demands that they share
    // the wait for one question.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3 * limit);
    EXPECT_EQ(app.asked("Start"), 1) << "it is not asked again while the first question is unanswered";
    // Once that question has ended it counts as a window without a model for a while.
    std::this_thread::sleep_for(limit);
    EXPECT_TRUE(model->marks(app.paths(), {"View"}, limit).empty());
    EXPECT_EQ(app.asked("Start"), 1);
}

}  // namespace
}  // namespace tarnlow::lnx
