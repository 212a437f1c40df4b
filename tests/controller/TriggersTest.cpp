/*
 * Checks the triggers of the program against a simulated platform: changes of the active window
 * and presses of a mouse button or the hot key. The first tests drive the change notifier by
 * itself and read what it posts. Most others start the whole program over settings stored
 * beforehand, feed events in through sim and count the entries in sim.application.popUps. The last
 * two build the mouse trigger alone, to see a failed and a repeated setup. Faults such as
 * failWatch or failCreation are switched on before the setup they are meant to hit.
 */
#include "controller/ProgramHarness.h"

#include "controller/HKAppChangeNotifier.h"
#include "platform/NotificationCenter.h"

namespace tarnlow::test {
namespace {

// The change notifier alone, over the simulated event target and workspace.
class AppChangeNotifierTest : public ::testing::Test {
protected:
    // The order of these members matters: notifier is constructed from sim.eventManager and
    // center, so both must be declared above it.
    sim::SimPlatform sim;
    NotificationCenter center;
    HKAppChangeNotifier notifier{sim.eventManager, center};
    std::vector<Notification> heard;

    void SetUp() override {
        // The callback appends, so heard holds the notifications in the order they were posted and
        // the tests can index them by change.
        center.addObserver(HKAppChangedNotification, &notifier,
                           [this](const Notification& n) { heard.push_back(n); });
    }
};

// Each change of the active window, also between two windows of one process, posts one
// notification with the process and the window it reports.
TEST_F(AppChangeNotifierTest, EachWindowChangePostsOneNotificationWithProcessAndWindow) {
    ASSERT_TRUE(notifier.setupAppFrontSwitchedHandler());
    // The first two changes share process 1001 and differ in the window alone; a notifier that
    // compared processes only would post three notifications here, not four.
    const ActiveWindowChange changes[] = {{1001, 0x400001}, {1001, 0x400007}, {1002, 0x600003},
                                          {0, 0}};
    for (const auto& change : changes) sim.eventManager.switchFrontApplication(change);
    // An ASSERT, because the lines below index up to heard[3] and must not run on a shorter
    // vector.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].name, "HKAppChanged");
    EXPECT_EQ(heard[0].sender, &notifier);
    EXPECT_EQ(heard[0].userInfo, (UserInfo{{"PID", 1001}, {"Window", 0x400001}}));
    EXPECT_EQ(heard[1].userInfo, (UserInfo{{"PID", 1001}, {"Window", 0x400007}}));
    EXPECT_EQ(heard[2].userInfo, (UserInfo{{"PID", 1002}, {"Window", 0x600003}}));
    // No active window: neither entry.
    EXPECT_TRUE(heard[3].userInfo.empty());
}

TEST_F(AppChangeNotifierTest, FailedInstallationReportsFalseAndNothingIsPosted) {
    sim.eventManager.failWatch = true;
    EXPECT_FALSE(notifier.setupAppFrontSwitchedHandler());
    // The switch comes after the failed setup, so an empty heard shows that no handler was left
    // behind by it.
    sim.eventManager.switchFrontApplication();
    EXPECT_TRUE(heard.empty());
}

class ControllerNotificationTest : public ProgramTest {};

TEST_F(ControllerNotificationTest, OnlyTheControllersOwnNotifierReachesIt) {
    launchApp("TextEdit", kTextEdit);
    start();
    int other = 0;
    // Right name, wrong sender: the address of a local int. Observing by name alone would set
    // switchPending() here.
    delegate().notificationCenter().post(Notification{HKAppChangedNotification, &other, {{"PID", 1}}});
    EXPECT_FALSE(controller()->switchPending());
    // The counterpart to the check above: the same controller does react to its own notifier, so
    // the earlier false does not come from a missing observer.
    sim.eventManager.switchFrontApplication();
    EXPECT_TRUE(controller()->switchPending());
}

// The mouse-button trigger with the whole program.
class MouseTriggerTest : public ProgramTest {
protected:
    // Both values go into the storage before start(), so the program meets them at start-up and
    // not as a later change of settings.
    void startWith(bool enabled, std::uint64_t button = 2) {
        sim.settingsStorage.values[HKEnableMouseButtonKey] = enabled;
        sim.settingsStorage.values[HKMouseButtonKey] = button;
        launchApp("TextEdit", kTextEdit);
        start();
        // The preferences window of the first run captures presses with a tap of its own.
        if (auto* w = window()) w->close();
    }
    std::size_t popUps() { return sim.application.popUps.size(); }
};

// One press: the button stored in the settings, the button pressed, and whether a pop-up must
// follow.
struct PressCase {
    std::uint64_t chosen;
    std::uint64_t pressed;
    bool popsUp;
};

class MouseTriggerPressTest : public MouseTriggerTest,
                              public ::testing::WithParamInterface<PressCase> {};

TEST_P(MouseTriggerPressTest, OnlyTheChosenButtonAboveOnePopsUp) {
    startWith(true, GetParam().chosen);
    // The same 1 is expected whether or not a pop-up follows: for {2, 3, false} the press still
    // returns 1 and popUps() stays at 0.
    EXPECT_EQ(sim.eventTaps.pressButton(GetParam().pressed), 1);
    settle();
    EXPECT_EQ(popUps(), GetParam().popsUp ? 1u : 0u);
    if (GetParam().popsUp) {
        EXPECT_EQ(sim.application.popUps[0].location, sim.application.mouseLocationValue);
    }
}

// {0, 0} and {1, 1} match the chosen button and still pop up nothing, as they are left and right.
// {2, 3} and {3, 2} miss the choice from both sides, so neither a "greater" nor a "less"
// comparison would pass.
INSTANTIATE_TEST_SUITE_P(Buttons, MouseTriggerPressTest,
                         ::testing::Values(PressCase{2, 2, true}, PressCase{2, 3, false},
                                           PressCase{4, 4, true}, PressCase{0, 0, false},
                                           PressCase{1, 1, false}, PressCase{3, 2, false}));

TEST_F(MouseTriggerTest, LeftAndRightPressesNeverReachTheDelegate) {
    // With button 0 stored, 2 and 5 must still arrive below: this delegate call is filtered by the
    // button's number, not by the user's choice.
    startWith(true, 0);
    struct Recorder : WNMouseHotKeyDelegate {
        std::vector<std::uint64_t> buttons;
        void mouseHotKey(WNMouseHotKey&, std::uint64_t b) override { buttons.push_back(b); }
    } recorder;
    ui->mouseHotKey().setDelegate(&recorder);
    for (std::uint64_t b : {0, 1, 2, 5}) sim.eventTaps.pressButton(b);
    EXPECT_EQ(recorder.buttons, (std::vector<std::uint64_t>{2, 5}));
    // The recorder is a local of this test, so the controller is put back before it goes out of
    // scope; otherwise the trigger would keep a pointer to a dead object during the fixture's
    // teardown.
    ui->mouseHotKey().setDelegate(controller());
}

// A trigger that comes while the pop-up is open or closing (the hot key's press reaches the
// platform only once the menu has hidden) pops up again once it has closed; a click on the
// pop-up's own menu is the menu's.
struct WhileOpenCase {
    bool hotKey;
    bool overMenu;
    // The total, counting the pop-up that the test itself opens: 2 means the second trigger was
    // kept, 1 that it was dropped.
    std::size_t popUps;
};

class TriggerWhilePoppedUpTest : public MouseTriggerTest,
                                 public ::testing::WithParamInterface<WhileOpenCase> {};

TEST_P(TriggerWhilePoppedUpTest, IsKeptForAfterThePopUpUnlessOnItsMenu) {
    startWith(true);
    sim.application.mouseOverPopUpMenu = GetParam().overMenu;
    int presses = 0;
    sim.application.popUpScript = [&](Menu&) {
        // Only the first pop-up sends a trigger. The second run of the script finds presses at 1
        // and returns; without this each pop-up would ask for another.
        if (presses++ > 0) return;
        if (GetParam().hotKey)
            ASSERT_TRUE(pressDefaultHotKey());
        else
            sim.eventTaps.pressButton(2);
    };
    ASSERT_TRUE(pressDefaultHotKey());
    settle();
    EXPECT_EQ(popUps(), GetParam().popUps);
}

INSTANTIATE_TEST_SUITE_P(Triggers, TriggerWhilePoppedUpTest,
                         ::testing::Values(WhileOpenCase{true, false, 2}, WhileOpenCase{true, true, 2},
                                           WhileOpenCase{false, false, 2},
                                           WhileOpenCase{false, true, 1}),
                         [](const auto& c) {
                             // Test names must be unique and free of punctuation; {false, true, 1}
                             // becomes "ButtonOverTheMenu".
                             return std::string(c.param.hotKey ? "HotKey" : "Button") +
                                    (c.param.overMenu ? "OverTheMenu" : "Elsewhere");
                         });

TEST_F(MouseTriggerTest, DisabledTriggerIgnoresPresses) {
    startWith(false);
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 0u);
    // Even with a tap, the controller's own switch decides.
    ui->mouseHotKey().setupMouseUpEventTap();
    sim.eventTaps.pressButton(2);
    EXPECT_EQ(popUps(), 0u);
}

TEST_F(MouseTriggerTest, EnabledAtStartUpThereIsExactlyOneTapAndOnePressGivesOnePopUp) {
    startWith(true);
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 1u);
    // Together with the line above this rules out a tap of any other kind. It relies on
    // startWith() closing the preferences window, which has a tap of its own.
    EXPECT_EQ(sim.eventTaps.liveTapCount(), 1u);
    sim.eventTaps.pressButton(2);
    EXPECT_EQ(popUps(), 1u);
}

TEST_F(MouseTriggerTest, ChoiceOfButtonCountsFromTheNextPress) {
    startWith(true);
    // Changed while the program runs: the press of 2 that would have popped up before now counts
    // for nothing, and 3 works without a restart.
    defaults().setObject(HKMouseButtonKey, std::uint64_t{3});
    sim.eventTaps.pressButton(2);
    EXPECT_EQ(popUps(), 0u);
    sim.eventTaps.pressButton(3);
    EXPECT_EQ(popUps(), 1u);
}

TEST_F(MouseTriggerTest, TapDisabledByTheSystemIsEnabledAgainOnTheNotice) {
    startWith(true);
    // taps() keeps released taps in the list as well, so the live one has to be looked for; if
    // several were live, the last would be taken.
    std::size_t index = 0;
    for (std::size_t i = 0; i < sim.eventTaps.taps().size(); ++i)
        if (!sim.eventTaps.taps()[i]->released) index = i;
    for (auto notice : {TapEventType::TapDisabledByTimeout, TapEventType::TapDisabledByUserInput}) {
        sim.eventTaps.disableBySystem(index, notice);
        EXPECT_TRUE(sim.eventTaps.taps()[index]->enabled);
    }
    sim.eventTaps.pressButton(2);
    EXPECT_EQ(popUps(), 1u);
}

TEST_F(MouseTriggerTest, QuittingReleasesTheTapOnceAndAgainDoesNothing) {
    startWith(true);
    // Held in a variable of its own so that its state can still be read after the program has
    // terminated.
    auto tap = sim.eventTaps.taps()[0];
    sim.application.terminate();
    EXPECT_TRUE(sim.application.terminated);
    EXPECT_TRUE(tap->released);
    EXPECT_EQ(tap->releaseCount, 1);
    EXPECT_FALSE(ui->mouseHotKey().hasTap());
    // A second request to quit is answered at once, and releaseCount below stays at 1: the release
    // is not repeated.
    EXPECT_EQ(delegate().applicationShouldTerminate(), TerminateReply::Now);
    EXPECT_EQ(tap->releaseCount, 1);
}

// Where the desktop lets no program watch a mouse button there is no tap and no fault: the
// trigger is off, the preferences say why, and the stored setting is kept.
TEST_F(MouseTriggerTest, ADesktopThatLetsNoProgramWatchAButtonHasNoTrigger) {
    sim.eventTaps.watches = false;
    startWith(true);
    // Not being allowed to watch is no fatal error, unlike the failed creation in
    // NoTapStopsTheProcessWithTheMessage, which records an exit.
    EXPECT_TRUE(sim.processControl.exits.empty());
    EXPECT_EQ(sim.eventTaps.liveTapCount(), 0u);
    sim.eventTaps.pressButton(2);
    EXPECT_EQ(popUps(), 0u);
    EXPECT_TRUE(defaults().boolForKey(HKEnableMouseButtonKey));
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->mouseButtonProblem,
              "This desktop lets no program watch a mouse button: the menu pops up with the "
              "shortcut alone here.");
}

TEST_F(MouseTriggerTest, TheDesktopLearnsWhichButtonTheTriggerActsOn) {
    startWith(true, 4);
    ASSERT_FALSE(sim.eventTaps.triggerButtons.empty());
    // back() is the latest button reported; how many reports came before it is left open.
    EXPECT_EQ(sim.eventTaps.triggerButtons.back(), 4u);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->mouseButtonProblem, std::nullopt);
    defaults().setObject(HKMouseButtonKey, std::uint64_t{3});
    EXPECT_EQ(sim.eventTaps.triggerButtons.back(), 3u);
}

TEST(WNMouseHotKeyAlone, NoTapStopsTheProcessWithTheMessage) {
    sim::SimEventTaps taps;
    sim::SimProcessControl process;
    taps.failCreation = true;
    WNMouseHotKey trigger(taps, process);
    trigger.awakeFromNib();
    // The simulated process control records the exit instead of ending the process, so the test
    // can go on and look at the trigger afterwards.
    ASSERT_EQ(process.exits.size(), 1u);
    EXPECT_EQ(process.exits[0].standardErrorText, "failed to create event tap\n");
    EXPECT_EQ(process.exits[0].status, 1);
    EXPECT_FALSE(trigger.hasTap());
    trigger.killTap();  // nothing to release
}

TEST(WNMouseHotKeyAlone, SecondSetupKeepsTheOneTap) {
    sim::SimEventTaps taps;
    sim::SimProcessControl process;
    WNMouseHotKey trigger(taps, process);
    trigger.setupMouseUpEventTap();
    trigger.setupMouseUpEventTap();
    // Since released taps stay in the list, a size of 1 also shows that the second setup did not
    // replace the first tap with a new one.
    ASSERT_EQ(taps.taps().size(), 1u);
    EXPECT_EQ(taps.taps()[0]->options, TapOptions::ListenOnly);
    EXPECT_TRUE(taps.taps()[0]->enabled);
    trigger.killTap();
    EXPECT_TRUE(taps.taps()[0]->released);
}

}  // namespace
}  // namespace tarnlow::test
