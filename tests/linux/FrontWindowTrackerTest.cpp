#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/wayland/FrontWindowTracker.h"
#include "platform/linux/wayland/ShortcutRegistrar.h"
#include "platform/linux/wayland/WaylandEventManager.h"

namespace tarnlow::lnx {
namespace {

using Kind = FrameEvent::Kind;
using namespace std::chrono_literals;

constexpr long kOwn = 100, kShell = 200, kEditor = 300, kViewer = 400;

// Frames of four applications: an editor with two windows, a viewer, the shell, the program.
const ObjectRef A{":1.30", "/a"}, A2{":1.30", "/a2"}, B{":1.40", "/b"}, S{":1.20", "/shell"}, T{":1.10", "/prefs"};

// A burst as written in the table: "+A" activates A, "-A" deactivates it, "xA" destroys it,
// "!A" is A's application leaving the bus.
std::vector<FrameEvent> burst(const std::string& text) {
    static const std::map<char, ObjectRef> frames{{'A', A}, {'a', A2}, {'B', B}, {'S', S}, {'T', T}};
    std::vector<FrameEvent> events;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        const Kind kind = text[i] == '+' ? Kind::Activated : text[i] == '-' ? Kind::Deactivated
                          : text[i] == 'x'                  ? Kind::Destroyed
                                                            : Kind::AppGone;
        events.push_back(FrameEvent{kind, frames.at(text[i + 1])});
    }
    return events;
}

struct Tracker : ::testing::Test {
    std::map<std::string, long> processes{{A.bus, kEditor}, {B.bus, kViewer}, {S.bus, kShell}, {T.bus, kOwn}};
    bool overlay = false;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> wakes;
    std::vector<ActiveWindowChange> changes;
    int processQuestions = 0;
    FrontWindowTracker tracker{FrontWindowTracker::Hooks{
                                   [this](const std::string& bus) {
                                       ++processQuestions;
                                       auto it = processes.find(bus);
                                       return it == processes.end() ? 0L : it->second;
                                   },
                                   [this] { return overlay; }, [this](std::chrono::milliseconds d) { wakes.push_back(d); },
                                   {}, [this] { return now; }},
                               kOwn};

    void SetUp() override {
        tracker.ignoreProcess(kShell);
        tracker.setChanged([this](const ActiveWindowChange& change) { changes.push_back(change); });
    }

    // Hears the burst and settles it when the tracker asks, the way the event loop does.
    void hear(const std::string& text) {
        wakes.clear();
        for (const auto& event : burst(text)) tracker.heard(event);
        ASSERT_EQ(wakes, std::vector{FrontWindowTracker::kSettle}) << "one settling per burst";
        now += FrontWindowTracker::kSettle;
        wakes.clear();
        tracker.settle();
    }
    // Settles what was heard the moment the burst allows.
    void settleBurst() {
        now += FrontWindowTracker::kSettle;
        tracker.settle();
    }
    // Lets the time go by, serving the settlings the tracker asked for meanwhile.
    void wait(std::chrono::milliseconds time) {
        const auto until = now + time;
        while (!wakes.empty() && now + wakes.front() <= until) {
            now += wakes.front();
            wakes.erase(wakes.begin());
            tracker.settle();
        }
        now = until;
    }
    std::string front() const {
        const auto window = tracker.activeWindow();
        if (!window) return "none";
        for (auto [name, frame] : {std::pair{"A", A}, {"a", A2}, {"B", B}, {"S", S}, {"T", T}})
            if (window->frame == frame) return name;
        return "?";
    }
};

TEST_F(Tracker, TheFrontIsTheFrameActiveAfterTheBurst) {
    struct Case {
        const char* what;
        const char* before;  // settled first
        const char* burst;
        bool overlay;
        const char* front;
    };
    const Case cases[] = {
        {"a frame activates", "", "+A", false, "A"},
        {"a frame that never let go loses to the one activated after it", "+A", "+B", false, "B"},
        {"and wins again when that one lets go", "+A +B", "-B", false, "A"},
        {"the next frame activates before the last one lets go", "+A", "+B -A", false, "B"},
        {"the last frame lets go before the next activates", "+A", "-A +B", false, "B"},
        {"Qt losing the focus: activate, active, deactivate, inactive, after the new one", "+A", "+B +A +A -A -A", false, "B"},
        {"Qt losing the focus before the new one activates", "+A", "+A +A -A -A +B", false, "B"},
        {"Qt gaining the focus: two activations", "+A", "+B +B -A", false, "B"},
        {"another window of the same application", "+A", "-A +a", false, "a"},
        {"the shell's own accessible takes the focus (Alt+Tab)", "+A", "-A +S", false, "A"},
        {"the shell lets go and the new window activates", "+A -A +S", "-S +B", false, "B"},
        {"the pop-up's own frame while it is shown", "+A", "-A +T", true, "A"},
        {"the program's preferences window in front", "+A", "-A +T", false, "T"},
        {"the pop-up shown and every frame let go", "+A", "-A", true, "A"},
        {"a frame destroyed while another is active", "+B +A", "xA", false, "B"},
        {"an application leaving the bus", "+B +A +a", "!A", false, "B"},
        {"a deactivation of a frame never active", "+A", "-B", false, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrontWindowTracker fresh{FrontWindowTracker::Hooks{[this](const std::string& bus) { return processes[bus]; },
                                                           [this] { return overlay; },
                                                           [this](std::chrono::milliseconds d) { wakes.push_back(d); },
                                                           {}, [this] { return now; }},
                                 kOwn};
        fresh.ignoreProcess(kShell);
        overlay = false;
        auto hearIn = [&](const std::string& text) {
            for (const auto& event : burst(text)) fresh.heard(event);
            now += FrontWindowTracker::kSettle;
            fresh.settle();
        };
        if (*c.before) hearIn(c.before);
        overlay = c.overlay;
        hearIn(c.burst);
        const auto window = fresh.activeWindow();
        std::string name = "none";
        if (window)
            for (auto [n, frame] : {std::pair{"A", A}, {"a", A2}, {"B", B}, {"S", S}, {"T", T}})
                if (window->frame == frame) name = n;
        EXPECT_EQ(name, c.front);
    }
}

TEST_F(Tracker, ABurstIsReportedOnceAsItsOutcome) {
    hear("+A");
    hear("+B +A +A -A -A");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].processIdentifier, kEditor);
    EXPECT_EQ(changes[1].processIdentifier, kViewer);
    // Gaining the focus twice, or the front application's frame active again after the
    // pop-up, is no change.
    hear("+B +B");
    overlay = true;
    hear("-B +T");
    overlay = false;
    hear("-T +B");
    EXPECT_EQ(changes.size(), 2u);
    // Two windows of one process are two windows, each with its own number for the run.
    hear("+A");
    hear("-A +a");
    hear("-a +A");
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[2].processIdentifier, kEditor);
    EXPECT_EQ(changes[3].processIdentifier, kEditor);
    EXPECT_NE(changes[2].window, changes[3].window);
    EXPECT_EQ(changes[4].window, changes[2].window);
    EXPECT_NE(changes[1].window, changes[2].window);
    // A window made again at the path of one destroyed is another window.
    hear("xA +A");
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_NE(changes[5].window, changes[4].window);
    // A process is asked once per application.
    EXPECT_EQ(processQuestions, 3);
}

TEST_F(Tracker, ThePopUpsFramesStayThePopUpsAfterItHasGone) {
    const ObjectRef popUp{T.bus, "/popup"};
    hear("+A");
    // The pop-up closes before its activation settles.
    overlay = true;
    tracker.heard(FrameEvent{Kind::Deactivated, A});
    tracker.heard(FrameEvent{Kind::Activated, popUp});
    overlay = false;
    settleBurst();
    EXPECT_EQ(front(), "A");
    // The preferences window is another frame of ours: it counts.
    hear("+T");
    EXPECT_EQ(front(), "T");
    tracker.heard(FrameEvent{Kind::Deactivated, T});
    tracker.heard(FrameEvent{Kind::Activated, popUp});
    settleBurst();
    EXPECT_EQ(front(), "T");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].processIdentifier, kOwn);
}

TEST_F(Tracker, AnApplicationClaimingEverMoreActiveFramesIsForgottenOldestFirst) {
    hear("+A");
    // Frames that never let go: the oldest are dropped, so that A does not come back as the
    // front once they are all gone.
    for (int i = 0; i < 1000; ++i) tracker.heard(FrameEvent{Kind::Activated, ObjectRef{B.bus, "/b" + std::to_string(i)}});
    settleBurst();
    for (int i = 0; i < 1000; ++i) tracker.heard(FrameEvent{Kind::Deactivated, ObjectRef{B.bus, "/b" + std::to_string(i)}});
    settleBurst();
    wait(FrontWindowTracker::kVacancy * 2);
    EXPECT_EQ(front(), "none");
}

TEST_F(Tracker, NothingActiveGivesUpTheFrontOnlyAfterTheVacancy) {
    hear("+A");
    hear("-A");
    EXPECT_EQ(front(), "A");
    wait(FrontWindowTracker::kVacancy - 20ms);
    EXPECT_EQ(front(), "A");
    // A window activated meanwhile takes over without the front ever being none.
    hear("+B");
    EXPECT_EQ(front(), "B");
    wait(FrontWindowTracker::kVacancy * 2);
    EXPECT_EQ(front(), "B");
    hear("-B");
    wait(FrontWindowTracker::kVacancy + 5ms);
    EXPECT_EQ(front(), "none");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].processIdentifier, 0);
    EXPECT_EQ(changes[2].window, 0u);
    EXPECT_EQ(tracker.activeWindow(), std::nullopt);

    // The end of a vacancy that comes within a burst does not decide on half of it: Qt losing
    // the focus (activate, active, deactivate, inactive) never puts its window in front.
    hear("+B");
    hear("-B");
    now += FrontWindowTracker::kVacancy - 2ms;
    tracker.heard(FrameEvent{Kind::Activated, A});
    tracker.heard(FrameEvent{Kind::Activated, A});
    now += 3ms;
    tracker.settle();  // the vacancy's wake
    tracker.heard(FrameEvent{Kind::Deactivated, A});
    tracker.heard(FrameEvent{Kind::Deactivated, A});
    now += 3ms;
    tracker.settle();  // the burst's
    EXPECT_EQ(front(), "none");
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[3].processIdentifier, kViewer);
    EXPECT_EQ(changes[4].processIdentifier, 0);
}

TEST_F(Tracker, TheFramesFoundAtStartComeBeforeEveryEvent) {
    // The answer to the question at start comes after B was heard activating, and A (asked
    // before) was heard letting go: both events win.
    hear("+B -A");
    tracker.seed({A, A2});
    EXPECT_EQ(front(), "B");
    hear("-B");
    EXPECT_EQ(front(), "a");
    // A frame of an unknown process still counts (its process is 0).
    FrontWindowTracker fresh{FrontWindowTracker::Hooks{[](const std::string&) { return 0L; }, {}, {}, {}, {}}, kOwn};
    fresh.seed({A});
    ASSERT_TRUE(fresh.activeWindow());
    EXPECT_EQ(fresh.activeWindow()->processIdentifier, 0);
}

// A desktop's shortcut service that records what is bound.
struct RecordingRegistrar : ShortcutRegistrar {
    std::vector<std::function<void()>> bound;
    std::string desktopName() const override { return "test"; }
    std::unique_ptr<EventHandle> bindHotKey(std::uint32_t, std::uint32_t, std::function<void()> pressed) override {
        bound.push_back(std::move(pressed));
        return std::make_unique<ReleasingHandle>([] {});
    }
};

TEST_F(Tracker, TheEventManagerHandsOnChangesAndPressesOneAtATime) {
    WaylandEventManager without(nullptr, tracker);
    EXPECT_EQ(without.grabHotKey(6, hotkey::kOption, [] {}), nullptr);

    RecordingRegistrar registrar;
    WaylandEventManager manager(&registrar, tracker);
    std::vector<std::string> calls;
    auto key = manager.grabHotKey(6, hotkey::kOption, [&] {
        calls.push_back("press");
        // A change that comes while the press runs (its pop-up's nested loop) waits for it.
        hear("+B");
        calls.push_back("press done");
    });
    ASSERT_NE(key, nullptr);
    auto watch = manager.watchActiveWindow([&](const ActiveWindowChange& change) {
        calls.push_back("change " + std::to_string(change.processIdentifier));
    });
    hear("+A");
    ASSERT_EQ(registrar.bound.size(), 1u);
    registrar.bound[0]();
    EXPECT_EQ(calls, (std::vector<std::string>{"change 300", "press", "press done", "change 400"}));
    watch.reset();
    hear("+A");
    EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
}  // namespace tarnlow::lnx
