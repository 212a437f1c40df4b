// The read of a whole menu tree over real D-Bus: DBusAtspiBackend against a small AT-SPI peer on
// a private bus daemon, counting what the peer is asked.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"

namespace tarnlow::lnx {
namespace {

using Clock = std::chrono::steady_clock;

// One object of the peer's tree.
struct FakeObject {
    std::uint32_t role = 0;
    std::string name;
    // Sent as two 32-bit words, the low one first; see appendStates().
    std::uint64_t states = 0;
    std::optional<std::string> keyBinding;  // none: no Action interface
    std::vector<std::string> children;      // paths
    std::string parent;
};

// An application's AT-SPI side, as much of it as a read of its menus asks, served on its own
// thread. It keeps the number of each request it was sent.
class FakePeer : public BusPeer {
public:
    // Present lists the objects in GetItems, Missing answers it with an unknown-method error, and
    // Empty sends a valid reply with no objects in it.
    enum class Cache { Present, Missing, Empty };
    std::string toolkit = "Qt";
    Cache cache = Cache::Missing;
    // This and the other public settings are to be in place before start(): the serving thread
    // reads them, mostly without the lock.
    std::map<std::string, FakeObject> objects;  // by path
    // Requests never answered, as "Method path".
    std::set<std::string> lost;
    // After this many requests of the tree, none is answered any more.
    std::size_t answersLeft = static_cast<std::size_t>(-1);
    // The replies about the object at `heldPath` are held back until the request `release`
    // ("Method path") comes in.
    std::string heldPath;
    // Has to name another path than heldPath, since a held reply returns before the release is
    // looked at. Left empty, the replies stay held until the peer is destroyed.
    std::string release;

    // Once stop() has joined the thread, nothing else uses held_, so the replies that were never
    // released can be let go without the lock.
    ~FakePeer() override {
        stop();
        for (DBusMessage* m : held_) dbus_message_unref(m);
    }
    // A copy, so a test can strike entries from it or compare it with a later one while the thread
    // goes on counting.
    std::map<std::string, int> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Whether held replies went out, on the request that releases them.
    bool released() {
        std::lock_guard lock(mutex_);
        return released_;
    }

private:
    // The two questions about the application itself do not use up answersLeft, so a test can
    // count in requests about the tree alone.
    static bool isTreeRequest(const std::string& what) { return what != "ToolkitName" && what != "GetApplicationBusAddress"; }

    // Takes one request through four stages: it is counted, perhaps dropped, answered by
    // replyTo(), and then sent or held. A request dropped as lost or past answersLeft has been
    // counted already, so asked() tells what was sent to the peer, not what it answered.
    void answer(DBusMessage* call) override {
        const std::string member = dbus_message_get_member(call);
        const std::string path = dbus_message_get_path(call);
        std::string what = member;
        if (member == "Get") {
            const char* interface = nullptr;
            const char* property = nullptr;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                  DBUS_TYPE_INVALID);
            // A property read is counted under the property's name: a Get of Name on /file is
            // "Name" in asked() and "Name /file" in lost and release.
            what = property ? property : "";
        }
        {
            // This lock ends with the block, because the mutex is taken again further down and a
            // std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex_);
            ++asked_[what];
            if (isTreeRequest(what)) {
                // With answersLeft at 5, five tree requests get past this point and the sixth and
                // later ones stay silent. One that is then found in lost has used up its place
                // too.
                if (answersLeft == 0) return;
                --answersLeft;
            }
        }
        if (lost.count(what + " " + path)) return;
        DBusMessage* reply = replyTo(call, what, path);
        if (!reply) return;
        std::lock_guard lock(mutex_);
        // Every reply about the held path is kept, whatever was asked, in the order the requests
        // came. held_ owns these messages until they are sent or the peer is destroyed.
        if (!released_ && path == heldPath) {
            held_.push_back(reply);
            return;
        }
        dbus_connection_send(connection(), reply, nullptr);
        // The connection keeps its own reference to a message queued for sending, so ours can be
        // dropped at once.
        dbus_message_unref(reply);
        // The reply to the releasing request goes out first, then the held ones. Once released_ is
        // set, later replies about heldPath are sent straight away.
        if (!released_ && !release.empty() && what + " " + path == release) {
            released_ = true;
            for (DBusMessage* m : held_) {
                dbus_connection_send(connection(), m, nullptr);
                dbus_message_unref(m);
            }
            held_.clear();
        }
    }

    DBusMessage* error(DBusMessage* call, const char* name) { return dbus_message_new_error(call, name, "no"); }

    static void appendRef(DBusMessageIter* into, const std::string& bus, const std::string& path) {
        DBusMessageIter ref;
        const char* b = bus.c_str();
        const char* p = path.c_str();
        dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &ref);
        dbus_message_iter_append_basic(&ref, DBUS_TYPE_STRING, &b);
        dbus_message_iter_append_basic(&ref, DBUS_TYPE_OBJECT_PATH, &p);
        dbus_message_iter_close_container(into, &ref);
    }
    // Splits the 64 states into two words: bit 33, for example, goes out as bit 1 of the second
    // word.
    static void appendStates(DBusMessageIter* into, std::uint64_t states) {
        DBusMessageIter words;
        dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "u", &words);
        for (int i = 0; i < 2; ++i) {
            dbus_uint32_t word = static_cast<dbus_uint32_t>(states >> (32 * i));
            dbus_message_iter_append_basic(&words, DBUS_TYPE_UINT32, &word);
        }
        dbus_message_iter_close_container(into, &words);
    }
    // libdbus reads the value through a bare pointer, so T has to be the C type that `type` stands
    // for: const char* for a string, dbus_int32_t for an INT32.
    template <typename T>
    static DBusMessage* variant(DBusMessage* call, int type, const char* signature, T value) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter iter, v;
        dbus_message_iter_init_append(reply, &iter);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, signature, &v);
        dbus_message_iter_append_basic(&v, type, &value);
        dbus_message_iter_close_container(&iter, &v);
        return reply;
    }

    // Questions about the application come first, as they need no object from the tree; the rest
    // look up the path and get an error where it is unknown. The caller owns the message returned.
    DBusMessage* replyTo(DBusMessage* call, const std::string& what, const std::string& path) {
        // Refused, so the peer offers no address for a direct connection and is asked over the
        // private bus.
        if (what == "GetApplicationBusAddress") return error(call, DBUS_ERROR_UNKNOWN_METHOD);
        if (what == "ToolkitName") return variant(call, DBUS_TYPE_STRING, "s", toolkit.c_str());
        if (what == "GetItems") {
            if (cache == Cache::Missing) return error(call, DBUS_ERROR_UNKNOWN_METHOD);
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter iter, items;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &items);
            if (cache == Cache::Present) {
                // The objects go out in the order of their paths, not of the menu: /edit comes
                // before /file, though the bar holds File first. With the index sent as -1 as
                // well, the true order can be had only from GetChildren.
                for (const auto& [at, o] : objects) {
                    DBusMessageIter item, interfaces;
                    dbus_message_iter_open_container(&items, DBUS_TYPE_STRUCT, nullptr, &item);
                    appendRef(&item, name(), at);
                    appendRef(&item, name(), kApplicationRootPath);
                    // The bar has no parent in the tree and is sent with the null path instead.
                    appendRef(&item, name(), o.parent.empty() ? std::string("/org/a11y/atspi/null") : o.parent);
                    dbus_int32_t index = -1, count = static_cast<dbus_int32_t>(o.children.size());
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &index);
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &count);
                    // Sent empty, and an item has no field for a key binding, so the keys have to
                    // be asked for one by one.
                    dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "s", &interfaces);
                    dbus_message_iter_close_container(&item, &interfaces);
                    const char* n = o.name.c_str();
                    const char* description = "";
                    dbus_uint32_t role = o.role;
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &n);
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &role);
                    dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &description);
                    appendStates(&item, o.states);
                    dbus_message_iter_close_container(&items, &item);
                }
            }
            dbus_message_iter_close_container(&iter, &items);
            return reply;
        }
        // The application's root path is not among the objects, so a question about it that was
        // not dealt with above gets this error.
        auto it = objects.find(path);
        if (it == objects.end()) return error(call, "org.freedesktop.DBus.Error.UnknownObject");
        const FakeObject& o = it->second;
        if (what == "GetChildren") {
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter iter, refs;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &refs);
            for (const auto& child : o.children) appendRef(&refs, name(), child);
            dbus_message_iter_close_container(&iter, &refs);
            return reply;
        }
        if (what == "GetRole") {
            DBusMessage* reply = dbus_message_new_method_return(call);
            dbus_uint32_t role = o.role;
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID);
            return reply;
        }
        if (what == "GetState") {
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter iter;
            dbus_message_iter_init_append(reply, &iter);
            appendStates(&iter, o.states);
            return reply;
        }
        if (what == "Name") return variant(call, DBUS_TYPE_STRING, "s", o.name.c_str());
        if (what == "ChildCount")
            return variant(call, DBUS_TYPE_INT32, "i", static_cast<dbus_int32_t>(o.children.size()));
        if (what == "GetAll") {
            // Qt 6.4 crashes on it.
            if (toolkit == "Qt") {
                // ADD_FAILURE marks the test as failed without leaving the function, which an
                // ASSERT could not do here: this one returns a message.
                ADD_FAILURE() << "GetAll sent to Qt";
                return error(call, DBUS_ERROR_FAILED);
            }
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter iter, dict;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
            // `value` points at the variable that holds the value. For a string that is the
            // address of the const char*, hence &n below and not n.
            auto entry = [&](const char* key, int type, const char* signature, const void* value) {
                DBusMessageIter e, v;
                dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
                dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
                dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, signature, &v);
                dbus_message_iter_append_basic(&v, type, value);
                dbus_message_iter_close_container(&e, &v);
                dbus_message_iter_close_container(&dict, &e);
            };
            const char* n = o.name.c_str();
            dbus_int32_t count = static_cast<dbus_int32_t>(o.children.size());
            entry("Name", DBUS_TYPE_STRING, "s", &n);
            entry("ChildCount", DBUS_TYPE_INT32, "i", &count);
            dbus_message_iter_close_container(&iter, &dict);
            return reply;
        }
        if (what == "GetKeyBinding") {
            // No Action interface gives an error, while an empty binding gives an empty text;
            // text() keeps the two apart as "-" and nothing.
            if (!o.keyBinding) return error(call, DBUS_ERROR_UNKNOWN_METHOD);
            DBusMessage* reply = dbus_message_new_method_return(call);
            const char* text = o.keyBinding->c_str();
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
            return reply;
        }
        // GetInterfaces ends here as well: it is counted and refused, and the reader must still
        // bring the whole tree.
        return error(call, DBUS_ERROR_UNKNOWN_METHOD);
    }

    // Guards the members below and answersLeft, which the serving thread counts down.
    std::mutex mutex_;
    std::map<std::string, int> asked_;
    std::vector<DBusMessage*> held_;
    bool released_ = false;
};

constexpr std::uint64_t kUsable = atspiState::bit(atspiState::kEnabled) | atspiState::bit(atspiState::kSensitive) |
                                  atspiState::bit(atspiState::kVisible);

// Sets up one tree of objects for the tests and the means to compare a read with it. The bus
// daemon is shared by the whole suite; the peer and the backend are new for each test. SetUp fills
// the peer but does not start it, so that a test can still change it, or start copies made by
// likePeer() instead.
struct TreeRead : ::testing::Test {
    static inline std::unique_ptr<PrivateBus> bus;

    // Empty where the variable was not set, so that TearDownTestSuite() removes it again and does
    // not leave an empty one behind.
    static inline std::optional<std::string> before;

    static void SetUpTestSuite() {
        bus = std::make_unique<PrivateBus>();
        if (const char* old = std::getenv("AT_SPI_BUS_ADDRESS")) before = old;
        // Done before the tests make their DBusAtspiBackend, which is to find the private bus
        // through this variable.
        if (!bus->address().empty()) ::setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        bus.reset();
        if (before) ::setenv("AT_SPI_BUS_ADDRESS", before->c_str(), 1);
        else ::unsetenv("AT_SPI_BUS_ADDRESS");
    }

    FakePeer peer;
    // Declared after the peer, so it is destroyed first, while the peer can still answer.
    std::unique_ptr<DBusAtspiBackend> backend;

    void SetUp() override {
        if (bus->address().empty()) GTEST_SKIP() << "no dbus-daemon could be started for a private bus";
        // A menu bar the Qt way: each item holds its menu.
        add("/bar", "", atspiRole::kMenuBar, "");
        add("/file", "/bar", atspiRole::kMenuItem, "File", kUsable, "Alt+F");
        add("/file/menu", "/file", atspiRole::kMenu, "");
        add("/file/new", "/file/menu", atspiRole::kMenuItem, "New", kUsable, "Ctrl+N");
        // Added without a key, so the separator has no Action interface; Open Recent below has one
        // with an empty binding.
        add("/file/sep", "/file/menu", atspiRole::kSeparator, "");
        add("/file/recent", "/file/menu", atspiRole::kMenuItem, "Open Recent", kUsable, "");
        add("/file/recent/menu", "/file/recent", atspiRole::kMenu, "");
        add("/file/recent/clear", "/file/recent/menu", atspiRole::kCheckMenuItem, "Clear History", kUsable, "");
        add("/edit", "/bar", atspiRole::kMenuItem, "Edit", kUsable, "Alt+E");
        add("/edit/menu", "/edit", atspiRole::kMenu, "");
        add("/edit/undo", "/edit/menu", atspiRole::kMenuItem, "Undo", atspiState::bit(atspiState::kVisible), "Ctrl+Z");
        backend = std::make_unique<DBusAtspiBackend>();
    }
    void add(const std::string& path, const std::string& parent, std::uint32_t role, const std::string& name,
             std::uint64_t states = kUsable, std::optional<std::string> key = std::nullopt) {
        FakeObject& o = peer.objects[path];
        o.role = role;
        o.name = name;
        o.states = states;
        o.keyBinding = std::move(key);
        o.parent = parent;
        // The order of the add() calls is the order of the children: File comes before Edit on the
        // bar.
        if (!parent.empty()) peer.objects[parent].children.push_back(path);
    }
    // The peer has its name only once start() has succeeded, so this is to be called after it.
    ObjectRef bar() const { return {peer.name(), "/bar"}; }
    // Another peer with the same objects, of that toolkit and cache, started once `more` has set
    // it up further; null where it could not start.
    std::unique_ptr<FakePeer> likePeer(const std::string& toolkit, FakePeer::Cache cache,
                                       const std::function<void(FakePeer&)>& more = {}) {
        auto fake = std::make_unique<FakePeer>();
        fake->objects = peer.objects;
        fake->toolkit = toolkit;
        fake->cache = cache;
        // Runs before start(), while no other thread reads the settings yet.
        if (more) more(*fake);
        return fake->start(bus->address()) ? std::move(fake) : nullptr;
    }

    // Each branch as text: "parent: child role name states count key, ...".
    static std::map<std::string, std::string> text(const std::vector<AtspiBackend::Branch>& tree) {
        // Gives a read and the peer's objects one written form, so that a mismatch shows as
        // readable text. For /file the line holds its one child: /file/menu, its role, '', its
        // states, 3 for New, the separator and Open Recent, and "-" for no key.
        std::map<std::string, std::string> out;
        for (const auto& b : tree) {
            std::string line;
            for (std::size_t i = 0; i < b.children.size(); ++i) {
                const auto& d = b.facts[i];
                line += b.children[i].path;
                // Where the facts failed, nothing else about the child is compared, only that it
                // is named and marked as failed.
                if (d.error != AXError::Success) {
                    line += " failed; ";
                    continue;
                }
                line += " " + std::to_string(d.node.role) + " '" + d.node.name + "' " + std::to_string(d.node.states) +
                        " " + std::to_string(d.node.childCount) + " " + d.node.keyBinding.value_or("-") + "; ";
            }
            out[b.parent.path] = line;
        }
        return out;
    }
    // The branches as the peer's objects are.
    std::map<std::string, std::string> expected() const {
        std::map<std::string, std::string> out;
        for (const auto& [path, o] : peer.objects) {
            // An object without children gets no branch, so a read that returned an empty one for
            // New, say, would not match.
            if (o.children.empty()) continue;
            std::string line;
            for (const auto& c : o.children) {
                const FakeObject& child = peer.objects.at(c);
                line += c + " " + std::to_string(child.role) + " '" + child.name + "' " + std::to_string(child.states) +
                        " " + std::to_string(child.children.size()) + " " + child.keyBinding.value_or("-") + "; ";
            }
            out[path] = line;
        }
        return out;
    }
};

// 10 objects below the menu bar; 7 of them, and the bar, hold children; 6 are items.
struct TreeCase {
    const char* name;
    const char* toolkit;
    FakePeer::Cache cache;
    std::map<std::string, int> asked;
};

TEST_F(TreeRead, TheSameBranchesFromTheCacheOrLevelByLevelWithExactRequests) {
    // The 11 GetChildren are one for the bar and one for each of the 10 objects below it. The 7
    // with a cache go to those that hold children: the bar, File, Edit, Open Recent and the three
    // menus inside them. Qt's 7 key bindings are the 10 objects less those three menus.
    const std::vector<TreeCase> cases{
        // The cache, then the order of the 7 parents and the key bindings of the 6 items in one burst.
        {"GTK with a cache", "GTK", FakePeer::Cache::Present, {{"GetItems", 1}, {"GetChildren", 7}, {"GetKeyBinding", 6}}},
        // The bar's children, then per object role, states, name (one GetAll where GTK answers
        // it), key binding and children: one burst per level.
        {"GTK without a cache", "GTK", FakePeer::Cache::Missing,
         {{"GetItems", 1}, {"GetChildren", 11}, {"GetRole", 10}, {"GetState", 10}, {"GetAll", 10}, {"GetKeyBinding", 10}}},
        {"GTK with an empty cache", "GTK", FakePeer::Cache::Empty,
         {{"GetItems", 1}, {"GetChildren", 11}, {"GetRole", 10}, {"GetState", 10}, {"GetAll", 10}, {"GetKeyBinding", 10}}},
        // Qt keeps no cache: not asked for it, nor ever GetAll; each entry's place tells
        // whether its menu shows it. The 3 menus that items hold are asked neither keys nor place.
        {"Qt", "Qt", FakePeer::Cache::Empty,
         {{"GetChildren", 11}, {"GetRole", 10}, {"GetState", 10}, {"Name", 10}, {"GetKeyBinding", 7}, {"GetInterfaces", 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peerOfCase = likePeer(c.toolkit, c.cache);
        ASSERT_TRUE(peerOfCase);
        FakePeer& fake = *peerOfCase;
        DBusAtspiBackend reader;
        const auto tree = reader.readTree({fake.name(), "/bar"}, kMaxElementsPerRead, AtspiBackend::kAllLevels);
        auto asked = fake.asked();
        // Both are counted by the peer but are no part of reading the tree, so they are struck out
        // before the exact comparison.
        asked.erase("ToolkitName");
        asked.erase("GetApplicationBusAddress");
        // Whole maps are compared, so a kind of request that is not listed fails the case just as
        // a wrong count does.
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(text(tree), expected());
    }
}

TEST_F(TreeRead, WhatAReplyTellsIsAskedAtOnceWhileTheApplicationStillAnswersTheRest) {
    // Edit's answers come only once the File menu's children were asked for: level by level,
    // that request would wait for them, and the read for its time limit.
    for (const char* toolkit : {"Qt", "GTK"}) {
        SCOPED_TRACE(toolkit);
        auto holding = likePeer(toolkit, FakePeer::Cache::Missing, [](FakePeer& p) {
            p.heldPath = "/edit";
            p.release = "GetChildren /file/menu";
        });
        ASSERT_TRUE(holding);
        DBusAtspiBackend reader;
        const auto start = Clock::now();
        const auto tree = text(reader.readTree({holding->name(), "/bar"}, kMaxElementsPerRead, AtspiBackend::kAllLevels));
        // A read that waited for Edit before going on below File would take the full time limit,
        // as Edit's answers are let go only by the request below File.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kRequestTimeoutMs));
        EXPECT_TRUE(holding->released());
        EXPECT_EQ(tree, expected());
    }
}

TEST_F(TreeRead, AnApplicationMetForTheFirstTimeIsAskedItsToolkitWithTheFirstFacts) {
    // Its toolkit comes only once the facts were asked: asked first on its own, the question
    // would wait for it, and the facts for their time limit.
    peer.heldPath = kApplicationRootPath;
    // The bar's role is one of its facts, so the toolkit's answer leaves the peer only after the
    // facts were asked for.
    peer.release = "GetRole /bar";
    ASSERT_TRUE(peer.start(bus->address()));
    const auto facts = backend->describe({bar()}, true);
    EXPECT_TRUE(peer.released());
    ASSERT_EQ(facts[0].error, AXError::Success);
    EXPECT_EQ(facts[0].node.role, atspiRole::kMenuBar);
    // Answered from what describe() has learnt; the count below shows that no second question was
    // sent.
    EXPECT_EQ(backend->toolkitName(peer.name()), "Qt");
    EXPECT_EQ(peer.asked()["ToolkitName"], 1) << "asked once";
}

TEST_F(TreeRead, WithinTheLimitEachParentWholeOrNotAtAll) {
    peer.toolkit = "Qt";
    ASSERT_TRUE(peer.start(bus->address()));
    // The bar's 2, their menus, and File's 3 entries: 7; Edit's Undo would be the 8th.
    const auto tree = text(backend->readTree(bar(), 7, AtspiBackend::kAllLevels));
    EXPECT_EQ(tree.count("/file/menu"), 1u);
    EXPECT_EQ(tree.count("/edit/menu"), 0u);
    EXPECT_EQ(tree.count("/file/recent"), 0u);
}

TEST_F(TreeRead, TwoLevelsBringTheItemsOfTheMenuBarAndTheMenusTheyHold) {
    peer.toolkit = "Qt";
    ASSERT_TRUE(peer.start(bus->address()));
    const auto tree = text(backend->readTree(bar(), kMaxElementsPerRead, 2));
    auto want = expected();
    // Two levels below the bar are File and Edit, then the menu in each. The branches that hold
    // them belong to the bar, /file and /edit; the entries of the menus are a third level.
    std::erase_if(want, [](const auto& branch) { return branch.first != "/bar" && branch.first != "/file" && branch.first != "/edit"; });
    EXPECT_EQ(tree, want);
    auto asked = peer.asked();
    asked.erase("ToolkitName");
    asked.erase("GetApplicationBusAddress");
    // Keys and place of the two items only: the menus they hold are named by them.
    const std::map<std::string, int> four{{"GetChildren", 5}, {"GetRole", 4},      {"GetState", 4},
                                          {"Name", 4},        {"GetKeyBinding", 2}, {"GetInterfaces", 2}};
    // One GetChildren is for the bar and four for the objects below it. ChildCount is not asked,
    // so the number of children in each object's facts comes from GetChildren, even for the two
    // menus whose own branches are not returned.
    EXPECT_EQ(asked, four);
}

TEST_F(TreeRead, AnApplicationThatAnsweredAMomentAgoIsKnownToBeThere) {
    ASSERT_TRUE(peer.start(bus->address()));
    // The peer is running, but this backend has had no answer from it yet.
    EXPECT_FALSE(backend->knownAlive(peer.name()));
    ASSERT_EQ(backend->describe({bar()}, false)[0].error, AXError::Success);
    EXPECT_TRUE(backend->knownAlive(peer.name()));
    // 20 ms beyond kLately, so the answer above no longer counts as recent.
    std::this_thread::sleep_for(AtspiBus::kLately + std::chrono::milliseconds(20));
    EXPECT_FALSE(backend->knownAlive(peer.name())) << "only a direct connection tells it for longer";
}

struct LostCase {
    const char* name;
    const char* toolkit;
    FakePeer::Cache cache;
    const char* lost;
    std::set<std::string> missing;  // branches
    // Null where the lost reply costs no facts, as with the cache, which has told them already.
    const char* failed;             // a child whose facts fail, in its parent's branch
};

TEST_F(TreeRead, AReplyLostCostsItsBranchAndEndsTheReadByTheDeadline) {
    // The same kind of request is lost in both cases at a different cost. With a cache the facts
    // of Undo are known and only the branch of /edit/menu is missing. Without one, Open Recent
    // itself fails in the File menu's branch, and the two branches below it are never reached.
    const std::vector<LostCase> cases{
        {"from the cache", "GTK", FakePeer::Cache::Present, "GetChildren /edit/menu", {"/edit/menu"}, nullptr},
        // Level by level: the children of Open Recent come with its facts, and what lies below it
        // is not read.
        {"level by level", "Qt", FakePeer::Cache::Empty, "GetChildren /file/recent", {"/file/recent", "/file/recent/menu"},
         "/file/recent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peerOfCase = likePeer(c.toolkit, c.cache, [&](FakePeer& p) { p.lost = {c.lost}; });
        ASSERT_TRUE(peerOfCase);
        FakePeer& fake = *peerOfCase;
        DBusAtspiBackend reader;
        const auto start = Clock::now();
        auto tree = text(reader.readTree({fake.name(), "/bar"}, kMaxElementsPerRead, AtspiBackend::kAllLevels));
        const auto took = Clock::now() - start;
        // Leaves room for one full time limit spent on the lost reply, but not for a second one
        // after it.
        EXPECT_LT(took, std::chrono::milliseconds(2 * kRequestTimeoutMs));
        auto want = expected();
        for (const auto& m : c.missing) want.erase(m);
        if (c.failed)
            for (auto& [parent, line] : want) {
                // The space after the path keeps /file/recent from matching /file/recent/menu.
                const auto at = line.find(std::string(c.failed) + " ");
                if (at == std::string::npos) continue;
                // Replaces the child's facts up to the next "; ", which stays: in the File menu's
                // line, the part on Open Recent becomes "/file/recent failed", just as text()
                // writes it.
                line.replace(at, line.find("; ", at) - at, std::string(c.failed) + " failed");
            }
        EXPECT_EQ(tree, want);
    }
}

TEST_F(TreeRead, AnApplicationThatStopsAnsweringMidBurstCostsOneTimeLimit) {
    struct Case {
        const char* toolkit;
        std::size_t answers;
        // None where the case does not fix which branches come back; an empty set where no branch
        // may come back whole.
        std::optional<std::set<std::string>> kept;  // the branches read whole before it stopped
    };
    // Qt: the bar's children (1), then 6 requests for each of its two items (12), then those of
    // the menus they hold (12), then of the File menu's entries.
    const Case cases[] = {{"GTK", 5, std::nullopt},
                          {"Qt", 5, std::set<std::string>{}},
                          {"Qt", 1 + 12, std::set<std::string>{"/bar"}},
                          {"Qt", 1 + 12 + 12 + 4, std::set<std::string>{"/bar", "/file", "/edit"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toolkit) + " " + std::to_string(c.answers));
        // The cache is Present for both, but the Qt peer is not asked for it and is read level by
        // level all the same.
        auto stopping = likePeer(c.toolkit, FakePeer::Cache::Present, [&](FakePeer& p) { p.answersLeft = c.answers; });
        ASSERT_TRUE(stopping);
        FakePeer& fake = *stopping;
        DBusAtspiBackend reader;
        const ObjectRef root{fake.name(), "/bar"};
        const auto start = Clock::now();
        const auto tree = text(reader.readTree(root, kMaxElementsPerRead, AtspiBackend::kAllLevels));
        // What it answered is kept; what it did not shows as failed, never made up.
        const auto want = expected();
        for (const auto& [parent, line] : tree) {
            ASSERT_TRUE(want.count(parent)) << parent;
            // For GTK it is checked only that each branch returned belongs to a parent that
            // exists.
            if (!c.kept) continue;
            if (c.kept->count(parent)) EXPECT_EQ(line, want.at(parent));
            else EXPECT_NE(line.find("failed"), std::string::npos) << parent << ": " << line;
        }
        // The loop above sees only the branches that came back, so a kept one that is missing
        // altogether has to be looked for here.
        for (const auto& parent : c.kept.value_or(std::set<std::string>{})) EXPECT_EQ(tree.count(parent), 1u) << parent;
        // Stalled: asked nothing more until it answers again.
        const auto before = fake.asked();
        // Both calls are refused without a wait: describe() reports the error, and readTree()
        // returns no branches at all.
        EXPECT_EQ(reader.describe({root}, true)[0].error, AXError::CannotComplete);
        EXPECT_EQ(reader.readTree(root, kMaxElementsPerRead, AtspiBackend::kAllLevels).size(), 0u);
        // Measured from before the first read, so all three calls together must stay under two
        // time limits; a second wait in either of the later calls would go over.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * kRequestTimeoutMs));
        // The counts have not moved, so the two refused calls sent the peer nothing, not even a
        // question about its toolkit.
        EXPECT_EQ(fake.asked(), before);
    }
}

}  // namespace
}  // namespace tarnlow::lnx
