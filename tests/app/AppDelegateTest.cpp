/*
 * Exercises the application's life from launch to quit against a simulated platform. Some tests
 * build the main interface by hand and call the launch steps one at a time, to look at the state
 * between them; the others run the whole launch with start(). Settings kept in the simulator
 * outlast stop(), which is how a test plays a second launch.
 */
#include "controller/ProgramHarness.h"

namespace tarnlow::test {
namespace {

class AppDelegateTest : public ProgramTest {
protected:
    void SetUp() override { launchApp("TextEdit", kTextEdit); }
};

TEST_F(AppDelegateTest, MainInterfaceRegistersTheDefaultsAndConnectsTheDelegate) {
    // Built by hand instead of through start(), because the checks below hold only before the
    // first launch step has run.
    ui = std::make_unique<MainInterface>(sim.platform());
    EXPECT_EQ(sim.application.delegate(), &delegate());
    EXPECT_EQ(defaults().unsignedIntegerForKey(HKMouseButtonKey), 2u);
    EXPECT_EQ(bindings().initialValues(), preferenceDefaults());
    // The trigger's tap is set up at once; nothing else has started yet.
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 1u);
    EXPECT_EQ(delegate().appController(), nullptr);
    EXPECT_EQ(delegate().mouseHotKey(), &ui->mouseHotKey());
}

TEST_F(AppDelegateTest, LaunchStepsCreateTheControllerThenConnectTheTrigger) {
    ui = std::make_unique<MainInterface>(sim.platform());
    delegate().applicationWillFinishLaunching();
    ASSERT_NE(delegate().appController(), nullptr);
    EXPECT_EQ(ui->mouseHotKey().delegate(), nullptr);
    auto* first = delegate().appController();
    // Repeating the step must keep the existing controller; a second one would leave the pointer
    // taken above dangling.
    delegate().applicationWillFinishLaunching();
    EXPECT_EQ(delegate().appController(), first);
    delegate().applicationDidFinishLaunching();
    // The trigger gets its delegate only in this last step, so a press during launching reaches no
    // controller.
    EXPECT_EQ(ui->mouseHotKey().delegate(), first);
}

TEST_F(AppDelegateTest, FirstLaunchWithAccessShowsThePreferencesOnceAndTheNextNothing) {
    start();
    EXPECT_TRUE(defaults().boolForKey(HKFirstRunKey));
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->orderFrontCount, 1);
    EXPECT_TRUE(window()->alertsShown.empty());
    EXPECT_EQ(sim.application.activationCount, 1);

    stop();
    // The stored first-run flag is now true, so this run makes no window and the load count stays
    // at the 1 of the first run.
    start();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(sim.preferencesWindowLoader.loadCount, 1);
}

TEST_F(AppDelegateTest, FirstLaunchWithoutAccessShowsTheWindowTwiceWithOneAlert) {
    sim.accessibility.setAccessEnabled(false);
    start();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(sim.preferencesWindowLoader.loadCount, 1);
    // One loaded window comes forward twice: for the access check, which adds the alert, and for
    // the first-run check.
    EXPECT_EQ(window()->orderFrontCount, 2);
    EXPECT_EQ(window()->alertsShown.size(), 1u);
    EXPECT_FALSE(defaults().boolForKey(HKFirstRunKey));
    // A missing flag also reads as false, so this check is needed to prove that false was really
    // written.
    EXPECT_TRUE(defaults().hasStoredValue(HKFirstRunKey));
    // The next launch, still without access, counts as a first launch again.
    stop();
    start();
    // The second run has its own window, so its count starts again: 2 here, not 4.
    EXPECT_EQ(window()->orderFrontCount, 2);
}

TEST_F(AppDelegateTest, ProcessTrustWithoutTheDesktopSwitchCountsAsAccess) {
    sim.accessibility.setApiEnabled(false);
    sim.accessibility.setProcessTrusted(true);
    start();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->orderFrontCount, 1);
    EXPECT_TRUE(window()->alertsShown.empty());
    EXPECT_TRUE(defaults().boolForKey(HKFirstRunKey));
}

TEST_F(AppDelegateTest, ReopenShowsTheSameWindowAndAnswersFalse) {
    // With the flag already set, launching opens no window, and the one seen later can only come
    // from the reopen.
    sim.settingsStorage.values[HKFirstRunKey] = true;
    sim.settingsStorage.values[HKShowStatusBarIconKey] = false;
    start();
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(sim.application.reopen(false));
    ASSERT_NE(window(), nullptr);
    auto* first = delegate().preferenceController();
    window()->close();
    EXPECT_FALSE(sim.application.reopen(true));
    EXPECT_EQ(delegate().preferenceController(), first);
    EXPECT_EQ(sim.preferencesWindowLoader.loadCount, 1);
    EXPECT_TRUE(window()->visible);
    delegate().showPreferencePanelAction();
    // Two reopens and this action make three showings of a window loaded once; closing it in
    // between did not discard it.
    EXPECT_EQ(window()->orderFrontCount, 3);
}

TEST_F(AppDelegateTest, WindowThatCannotBeLoadedIsTriedAgainLater) {
    sim.preferencesWindowLoader.failLoad = true;
    start();
    // A failed load leaves no controller behind, and that is what lets the next request load the
    // window anew.
    EXPECT_EQ(delegate().preferenceController(), nullptr);
    sim.preferencesWindowLoader.failLoad = false;
    delegate().showPreferencePanel();
    ASSERT_NE(delegate().preferenceController(), nullptr);
    EXPECT_TRUE(window()->visible);
}

TEST_F(AppDelegateTest, QuittingStopsTheTriggerTapWhetherOrNotItIsEnabled) {
    // With the setting off, loading the settings would already have removed the tap, and quitting
    // would have nothing to stop.
    sim.settingsStorage.values[HKEnableMouseButtonKey] = true;
    start();
    ASSERT_TRUE(ui->mouseHotKey().hasTap());
    EXPECT_EQ(delegate().applicationShouldTerminate(), TerminateReply::Now);
    EXPECT_FALSE(ui->mouseHotKey().hasTap());
    // Already gone: nothing more happens.
    EXPECT_EQ(delegate().applicationShouldTerminate(), TerminateReply::Now);
    EXPECT_EQ(sim.eventTaps.taps()[0]->releaseCount, 1);
}

TEST_F(AppDelegateTest, AboutPanelAndHomePage) {
    start();
    delegate().displayAboutPanel();
    EXPECT_EQ(sim.aboutPanel.orderFrontCount, 1);
    delegate().openCorvaneWebpage();
    EXPECT_EQ(sim.workspace.openedURLs(), std::vector<std::string>{"https://tarnlow.example/"});
}

TEST_F(AppDelegateTest, MenusThatOutliveTheDelegateSendToNobody) {
    start();
    // Holding the menu keeps it alive past stop(), while the objects its items send to are gone.
    auto menu = controller()->statusItemMenu();
    stop();
    EXPECT_TRUE(menu->itemAt(0)->performAction());  // sent, and nothing runs
    EXPECT_TRUE(menu->itemAt(2)->performAction());
    EXPECT_EQ(sim.aboutPanel.orderFrontCount, 0);
    EXPECT_FALSE(sim.application.terminated);
}

}  // namespace
}  // namespace tarnlow::test
