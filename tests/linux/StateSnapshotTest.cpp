/*
 * Checks that menu states taken when a pop-up opens are what its menus show until they are
 * released, even after the application has disabled the entries. A fake backend with a gate fixes
 * the moment the question is asked and the moment its answer arrives; the fixture builds an
 * application with an Edit menu on it and mirrors that menu. A test holds the states, changes them
 * in the fake application, then opens the menu and compares. The last test drives StateSnapshot
 * directly, without the mirror.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "mirror/AppAccessibility.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/linux/atspi/StateSnapshot.h"
#include "platform/sim/SimLog.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;
using namespace std::chrono_literals;
constexpr const char* kBus = ":1.5";
constexpr const char* kOther = ":1.9";

// Answers each descending question at once and holds the answer back until let go, as a
// loaded bus does.
class GatedBackend : public FakeAtspiBackend {
public:
    MatchedChildren matchDescendants(const ObjectRef& root, const std::vector<MatchRule>& rules,
                                     std::size_t limit) override {
        // Worked out before the gate is waited at, so the answer carries the states of the moment
        // of asking, whatever a test changes while it is held back.
        auto answer = FakeAtspiBackend::matchDescendants(root, rules, limit);
        std::unique_lock lock(gate_);
        ++asked_;
        // One condition variable serves both waits, for asked_ here and for open_ below, so all
        // waiters are woken and each checks its own condition.
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return answer;
    }
    void setOpen(bool on) {
        std::lock_guard lock(gate_);
        open_ = on;
        changed_.notify_all();
    }
    int asked() {
        std::lock_guard lock(gate_);
        return asked_;
    }
    // Counts questions asked, not answers given: it returns while the gate is still closed.
    void waitUntilAsked(int times) {
        std::unique_lock lock(gate_);
        changed_.wait(lock, [&] { return asked_ >= times; });
    }

private:
    // Open from the start, so that the reads in SetUp are not held up.
    bool open_ = true;
    int asked_ = 0;
    std::mutex gate_;
    std::condition_variable changed_;
};

// Mousepad's Edit menu, whose Paste and Select All the application disables when it loses the
// keyboard to the pop-up.
struct HeldStates : ::testing::Test {
    std::shared_ptr<GatedBackend> bus = std::make_shared<GatedBackend>();
    long activePid = 4242;
    std::string bar, paste, selectAll, undo;
    std::unique_ptr<AtspiAccessibility> ax;
    std::unique_ptr<LinuxWorkspace> workspace;
    sim::SimLog log;
    std::unique_ptr<AppAccessibility> mirror;

    void SetUp() override {
        auto& app = bus->apps[kBus];
        app.pid = 4242;
        app.objects[kApplicationRootPath].node.role = atspiRole::kApplication;
        app.objects[kApplicationRootPath].node.name = "mousepad";
        const auto frame = bus->add(kBus, kApplicationRootPath, atspiRole::kFrame, "Untitled 1 - Mousepad",
                                    FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kActive));
        bar = bus->add(kBus, frame, atspiRole::kMenuBar, "");
        const auto edit = bus->add(kBus, bar, atspiRole::kMenu, "Edit");
        // Disabled from the start, so a menu that simply showed everything as enabled would fail
        // too.
        undo = bus->add(kBus, edit, atspiRole::kMenuItem, "Undo", 0);
        paste = bus->add(kBus, edit, atspiRole::kMenuItem, "Paste");
        selectAll = bus->add(kBus, edit, atspiRole::kMenuItem, "Select All");
        // Reads activePid at each call, so a test changes the window in front by setting the
        // field.
        ax = std::make_unique<AtspiAccessibility>(bus, [this]() -> std::optional<ActiveWindowInfo> {
            return ActiveWindowInfo{7, activePid, "mousepad", "Mousepad"};
        });
        workspace = std::make_unique<LinuxWorkspace>(*ax);
        mirror = AppAccessibility::initWithFocusedApp(*ax, *workspace, log);
        ASSERT_TRUE(mirror);
        mirror->update();
        mirror->waitForCacheReaders();
    }

    // The question reached the application before it lost the keyboard.
    void hold() {
        // Taken before holdStates(): the question may be counted before that call returns, and a
        // count read afterwards would wait for one question too many.
        const int before = bus->asked();
        ax->holdStates();
        bus->waitUntilAsked(before + 1);
    }
    void loseKeyboard() {
        bus->node(kBus, paste).states = 0;
        bus->node(kBus, selectAll).states = 0;
    }

    // The Edit menu as it opens: title and enabled state of each entry.
    std::vector<std::pair<std::string, bool>> editMenu() {
        auto item = mirror->menu()->itemWithTitle("Edit");
        EXPECT_TRUE(item && item->submenu());
        // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that
        // returns a value; hence this second check before the pointers are used.
        if (!item || !item->submenu()) return {};
        mirror->menuNeedsUpdate(*item->submenu());
        std::vector<std::pair<std::string, bool>> entries;
        for (const auto& i : item->submenu()->items()) entries.emplace_back(i->title(), i->isEnabled());
        return entries;
    }
    using Entries = std::vector<std::pair<std::string, bool>>;
};

TEST_F(HeldStates, WhileHeldTheMenusShowTheStatesOfTheMomentTheyWereTaken) {
    hold();
    loseKeyboard();
    // The application's own answer would say Paste is disabled now.
    EXPECT_EQ(editMenu(), (Entries{{"Undo", false}, {"Paste", true}, {"Select All", true}}));
    // The press reaches Paste itself.
    auto pasteItem = mirror->menu()->itemWithTitle("Edit")->submenu()->itemWithTitle("Paste");
    // Released between the opening and the press: the entry fetched before must still press Paste,
    // although its states are 0 by now.
    ax->releaseStates();
    EXPECT_TRUE(pasteItem->performAction());
    ASSERT_EQ(bus->pressed.size(), 1u);
    EXPECT_EQ(bus->pressed[0].path, paste);

    // Released, they serve nothing: the next opening shows the application's states.
    EXPECT_EQ(editMenu(), (Entries{{"Undo", false}, {"Paste", false}, {"Select All", false}}));
    // A later pop-up takes its own.
    hold();
    // The second hold was taken with all three entries disabled, so Paste and Undo, enabled only
    // now, must still show as disabled.
    bus->node(kBus, paste).states = FakeAtspiBackend::kOn;
    bus->node(kBus, undo).states = FakeAtspiBackend::kOn;
    EXPECT_EQ(editMenu(), (Entries{{"Undo", false}, {"Paste", false}, {"Select All", false}}));
    ax->releaseStates();
}

TEST_F(HeldStates, AnOpeningBeforeTheAnswerWaitsForItAndALateAnswerServesNoLaterPopUp) {
    // With the gate closed the question is counted but not answered. holdStates() has to return
    // without the answer, or hold() would never get past it.
    bus->setOpen(false);
    hold();
    // The gate is opened from a second thread, because this one is waiting inside editMenu() by
    // then.
    std::thread application([this] {
        std::this_thread::sleep_for(30ms);
        bus->setOpen(true);
    });
    loseKeyboard();
    EXPECT_EQ(editMenu(), (Entries{{"Undo", false}, {"Paste", true}, {"Select All", true}}));
    application.join();

    // An answer that comes once its pop-up has gone serves nothing.
    bus->setOpen(false);
    // Makes the late answer differ from the application's own: it says Paste is enabled, while
    // loseKeyboard() disables it again. A menu showing Paste enabled would have used the late
    // answer.
    bus->node(kBus, paste).states = FakeAtspiBackend::kOn;
    hold();
    ax->releaseStates();
    loseKeyboard();
    bus->setOpen(true);
    // Gives the late answer time to arrive before the menu is opened.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(editMenu(), (Entries{{"Undo", false}, {"Paste", false}, {"Select All", false}}));
}

TEST_F(HeldStates, NothingIsHeldForAnotherWindowOrWhereTheApplicationDoesNotAnswer) {
    struct Case {
        const char* what;
        long activePid;
        bool collection;
        bool hung;
    };
    // In each case the opening must show the application's present states, all disabled, and not
    // the enabled ones from before loseKeyboard().
    for (const Case& c : {Case{"another application in front", 5151, true, false},
                          Case{"no questions about descendants", 4242, false, false},
                          Case{"the application hangs at the question", 4242, true, true}}) {
        SCOPED_TRACE(c.what);
        bus->apps[kOther].pid = 5151;
        bus->collection = c.collection;
        bus->apps[kBus].hung = c.hung;
        if (c.activePid == 4242) {
            hold();
        } else {
            // holdStates() is called directly: hold() would wait for a question that need not come
            // when another application is in front. The pid is put back before the menu is opened.
            activePid = c.activePid;
            ax->holdStates();
            activePid = 4242;
        }
        // Back to normal before the menu opens, so that the opening can read the application's
        // present states.
        bus->apps[kBus].hung = false;
        bus->collection = true;
        loseKeyboard();
        EXPECT_EQ(editMenu(), (Entries{{"Undo", false}, {"Paste", false}, {"Select All", false}}));
        ax->releaseStates();
        // Enabled again for the next case; otherwise states held by mistake would look the same as
        // the present ones.
        bus->node(kBus, paste).states = bus->node(kBus, selectAll).states = FakeAtspiBackend::kOn;
    }
}

TEST(StateSnapshot, TellsOnlyOfObjectsBelowTheBarAndNoMoreThanItsBound) {
    auto bus = std::make_shared<FakeAtspiBackend>();
    bus->apps[kBus].objects[kApplicationRootPath].node.role = atspiRole::kApplication;
    const auto bar = bus->add(kBus, kApplicationRootPath, atspiRole::kMenuBar, "");
    const auto elsewhere = bus->add(kBus, kApplicationRootPath, atspiRole::kText, "");
    const auto menu = bus->add(kBus, bar, atspiRole::kMenu, "Edit");
    const auto off = bus->add(kBus, menu, atspiRole::kMenuItem, "Undo", 0);
    const auto on = bus->add(kBus, menu, atspiRole::kMenuItem, "Paste");
    StateSnapshot snapshot(bus);
    EXPECT_EQ(snapshot.usable({kBus, on}, 0ms), std::nullopt) << "none taken";
    snapshot.take({kBus, bar});
    // The 30 s are the longest wait for the answer. Once it is in, the questions with 0 ms are
    // served from it.
    EXPECT_EQ(snapshot.usable({kBus, on}, 30s), true);
    EXPECT_EQ(snapshot.usable({kBus, off}, 0ms), false);
    EXPECT_EQ(snapshot.usable({kBus, menu}, 0ms), true);
    EXPECT_EQ(snapshot.usable({kBus, elsewhere}, 0ms), std::nullopt);
    // Four objects were asked about after take(), yet the backend got two requests: usable() sends
    // none itself.
    EXPECT_EQ(bus->requests, 2u) << "one burst of two questions";
    snapshot.drop();
    EXPECT_EQ(snapshot.usable({kBus, on}, 0ms), std::nullopt);

    // A menu bar holding more than a snapshot takes in: what lies beyond is not told of.
    std::string last;
    // With Edit, Undo and Paste, kMaxObjects + 3 objects are now below the bar, so the last one
    // added lies beyond the bound.
    for (std::size_t i = 0; i < StateSnapshot::kMaxObjects; ++i) last = bus->add(kBus, menu, atspiRole::kMenuItem, "Item");
    snapshot.take({kBus, bar});
    EXPECT_EQ(snapshot.usable({kBus, on}, 30s), true);
    EXPECT_EQ(snapshot.usable({kBus, last}, 0ms), std::nullopt);
}

}  // namespace
}  // namespace tarnlow::lnx
