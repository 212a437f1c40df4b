/*
 * Runs the program on its simulated platform and checks the preferences window through what that
 * platform records: panes shown, frame changes, alerts, opened addresses and live event taps.
 * Showing the window puts up the trigger pane, loads the stored trigger values and opens the
 * mouse-capture tap; closing it releases the tap. The first fixtures begin with the window already
 * shown by the first run, while the accessibility fixture starts the program without access, so an
 * alert is waiting on the window.
 */
#include "controller/ProgramHarness.h"

#include "platform/sim/SimPreferencesWindow.h"

namespace tarnlow::test {
namespace {

using Pane = PreferencesPane;

// The preferences window of a running program (shown by the first run).
class PreferencesWindowTest : public ProgramTest {
protected:
    void SetUp() override {
        launchApp("TextEdit", kTextEdit);
        start();
        // A failed assertion in SetUp keeps the test body from running, and the bodies need this
        // one because win() dereferences the pointer unchecked.
        ASSERT_NE(window(), nullptr);
    }
    PreferencesWindowController& prefs() { return *delegate().preferenceController(); }
    sim::SimPreferencesWindow& win() { return *window(); }
};

TEST_F(PreferencesWindowTest, ShowingMarksAndShowsTheTriggerPaneWithoutAnimation) {
    EXPECT_EQ(sim.preferencesWindowLoader.lastInterfaceName, "HKPreferences");
    EXPECT_TRUE(win().canJoinAllSpaces);
    // Tag 400 puts up the About pane, so the trigger pane found after reopening comes from the
    // showing itself and not from the state left before.
    win().clickToolbarItem(400);
    win().close();
    delegate().showPreferencePanel();
    EXPECT_EQ(win().selectedToolbarItem, "Triggers");
    EXPECT_EQ(win().contentSubviews, std::vector<Pane>{Pane::HotKey});
    ASSERT_FALSE(win().frameChanges.empty());
    EXPECT_FALSE(win().frameChanges.back().animate);
    EXPECT_TRUE(win().frameChanges.back().display);
    EXPECT_TRUE(win().visible);
    // One activation from the first-run showing and one from the showing above.
    EXPECT_EQ(sim.application.activationCount, 2);
    EXPECT_EQ(prefs().toolbarSelectableItemIdentifiers(),
              (std::vector<std::string>{"General", "Triggers", "About"}));
}

struct PaneSwitchCase {
    double contentHeight;  // of the pane shown before
    double paneHeight;
};

class PaneSwitchTest : public PreferencesWindowTest,
                       public ::testing::WithParamInterface<PaneSwitchCase> {};

// Origin at the bottom left: the top edge (y + height) stays, the bottom edge moves by the
// difference, the width stays, and the pane takes the content view's width.
TEST_P(PaneSwitchTest, WindowKeepsItsTopEdgeAndWidth) {
    const auto [hc, hp] = GetParam();
    // The frame height includes the window's chrome, so it is added to give the content view
    // exactly hc.
    win().setFrame(Rect{100, 500, 480, hc + sim::SimPreferencesWindow::kChromeHeight}, false, false);
    const Rect before = win().frame();
    win().setPaneSize(Pane::About, Size{300, hp});
    prefs().selectPreferences(Pane::About, true);
    const Rect after = win().frame();
    EXPECT_DOUBLE_EQ(after.y + after.height, before.y + before.height);
    EXPECT_DOUBLE_EQ(after.x, before.x);
    EXPECT_DOUBLE_EQ(after.width, before.width);
    EXPECT_DOUBLE_EQ(after.height - before.height, hp - hc);
    // With heights 300 and 200 the difference is -100: y rises from 500 to 600 and the frame
    // becomes 100 shorter, which leaves the top edge where it was.
    EXPECT_DOUBLE_EQ(after.y, before.y - (hp - hc));
    EXPECT_TRUE(win().frameChanges.back().animate);
    // The pane asked for a width of 300 and gets the window's 480; its height stays its own.
    EXPECT_EQ(win().paneFrame(Pane::About), (Rect{0, 0, 480, hp}));
    EXPECT_EQ(win().contentSubviews, std::vector<Pane>{Pane::About});
}

INSTANTIATE_TEST_SUITE_P(Heights, PaneSwitchTest,
                         ::testing::Values(PaneSwitchCase{300, 200},    // shorter: bottom moves up
                                           PaneSwitchCase{200, 320},    // taller
                                           PaneSwitchCase{250, 250}));  // equal: unchanged

struct TagCase {
    long tag;
    Pane pane;
    // Whether choosing the tag sets the recorder's value again; among the cases below only 200
    // does.
    bool reloadsRecorder;
};

class ToolbarTagTest : public PreferencesWindowTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(ToolbarTagTest, TagChoosesThePaneAndTheWindowKeepsItsTitle) {
    // Taken before the change because the showing in SetUp may already have loaded the recorder;
    // the test looks at the difference.
    const int loads = win().recorder.setValueCount;
    // Identifier and label match no pane, which leaves the tag as the thing that decides. Tags 300
    // and 0 have no pane of their own and end on the trigger pane that was already up.
    prefs().changePreferencePane(ToolbarItem{"Odd", GetParam().tag, "Label " + std::to_string(GetParam().tag)});
    EXPECT_EQ(win().contentSubviews, std::vector<Pane>{GetParam().pane});
    EXPECT_EQ(win().recorder.setValueCount - loads, GetParam().reloadsRecorder ? 1 : 0);
    EXPECT_TRUE(win().frameChanges.back().animate);
}

INSTANTIATE_TEST_SUITE_P(Tags, ToolbarTagTest,
                         ::testing::Values(TagCase{100, Pane::GeneralOptions, false},
                                           TagCase{200, Pane::HotKey, true},
                                           TagCase{400, Pane::About, false},
                                           TagCase{300, Pane::HotKey, false},
                                           TagCase{0, Pane::HotKey, false}));

TEST_F(PreferencesWindowTest, NoDamagedSettingsNoNotice) { EXPECT_EQ(win().settingsNotice, std::nullopt); }

TEST_F(PreferencesWindowTest, SettingsFoundDamagedAtStartAreToldOnceWithTheKeptCopy) {
    stop();
    // Found damaged: the program starts with the defaults, as on its first run, which shows
    // the window.
    sim.settingsStorage.values.clear();
    sim.settingsStorage.damagedCopy = "/home/u/.config/tarnlow/settings.conf.damaged-20261219-061500";
    start();
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(win().settingsNotice);
    // Only the path of the kept copy is looked for; the wording around it may change without
    // breaking the test.
    EXPECT_NE(win().settingsNotice->find(sim.settingsStorage.damagedCopy), std::string::npos);
    win().close();
    delegate().showPreferencePanel();
    EXPECT_EQ(win().settingsNotice, std::nullopt);
}

TEST_F(PreferencesWindowTest, ShowingLoadsTheTriggerValuesAndStartsTheCapture) {
    // Stored while the window is open; the control takes the value at the next showing, which is
    // why the window is closed and shown again.
    defaults().setObject(HKMouseButtonKey, std::uint64_t{4});
    win().close();
    EXPECT_FALSE(prefs().mouseButtonIdentifier().hasCaptureTap());
    delegate().showPreferencePanel();
    EXPECT_EQ(prefs().mouseButtonIdentifier().buttonNumber(), 4u);
    EXPECT_EQ(prefs().mouseButtonIdentifier().displayText(), "Button Number: 9");
    EXPECT_TRUE(prefs().mouseButtonIdentifier().hasCaptureTap());
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ActiveFilter), 1u);
    EXPECT_EQ(win().recorder.combination(), (KeyCombo{0x80000, 6}));
}

TEST_F(PreferencesWindowTest, ShowingAndClosingOpensAndReleasesOneTapEachTime) {
    for (int i = 0; i < 3; ++i) {
        win().close();
        EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ActiveFilter), 0u);
        delegate().showPreferencePanel();
        // A second showing must reuse the open tap; another one would make the live count 2.
        delegate().showPreferencePanel();  // shown twice without a close
        EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ActiveFilter), 1u);
    }
    prefs().fadeOutWindow();
    EXPECT_FALSE(win().visible);
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ActiveFilter), 0u);
    // Released taps stay in the simulated list, so this looks at the tap of each round: a count of
    // 2 would be a double release.
    for (const auto& tap : sim.eventTaps.taps()) EXPECT_LE(tap->releaseCount, 1);
    prefs().windowWillClose();  // a second close releases nothing
}

TEST_F(PreferencesWindowTest, QuitButtonAndLinks) {
    prefs().openFacebookWebpage();
    prefs().openTwitterWebpage();
    prefs().openDrossmereWebpage();
    EXPECT_EQ(sim.workspace.openedURLs(),
              (std::vector<std::string>{"https://tarnlow.example/facebook", "https://tarnlow.example/twitter",
                                        "https://tarnlow.example/drossmere"}));
    prefs().quitWickerly();
    EXPECT_TRUE(sim.application.terminated);
}

class AccessibilityAlertTest : public ProgramTest {
protected:
    void SetUp() override {
        launchApp("TextEdit", kTextEdit);
        // Set before start(), because the alert has to come up during the first showing.
        sim.accessibility.setAccessEnabled(false);
        start();
        ASSERT_NE(window(), nullptr);
        ASSERT_EQ(window()->alerts.size(), 1u);
    }
};

TEST_F(AccessibilityAlertTest, AlertExplainsTheNeedInTheDesktopsWords) {
    const AlertSpec& alert = window()->alerts[0].spec;
    EXPECT_EQ(alert.style, 0);
    EXPECT_EQ(alert.messageText,
              "Tarnlow requires that the desktop's accessibility support (AT-SPI) be enabled so that "
              "it can replicate an app's menu.");
    EXPECT_EQ(alert.informativeText,
              "Would you like to open the accessibility settings so that you can turn on \"Assistive "
              "technologies\"? (Please relaunch Tarnlow after turning on this setting)");
    EXPECT_EQ(alert.firstButton, "Sure, Open Accessibility Settings");
    EXPECT_EQ(alert.secondButton, "Nah, Quit Tarnlow");
    // Shown again while the alert is up: still one alert.
    delegate().showPreferencePanel();
    EXPECT_EQ(window()->alerts.size(), 1u);
}

TEST_F(AccessibilityAlertTest, SecondButtonQuits) {
    window()->answerAlert(kAlertSecondButtonReturn);
    EXPECT_TRUE(sim.application.terminated);
    EXPECT_EQ(sim.desktopWorkspace.accessibilitySettingsRequests, 0);
}

TEST_F(AccessibilityAlertTest, FirstButtonOpensTheSettingsThenQuits) {
    window()->answerAlert(kAlertFirstButtonReturn);
    EXPECT_EQ(sim.desktopWorkspace.accessibilitySettingsRequests, 1);
    EXPECT_TRUE(sim.desktopWorkspace.accessibilitySupportTurnedOn);
    EXPECT_TRUE(sim.application.terminated);
    EXPECT_FALSE(ui->mouseHotKey().hasTap());
}

TEST_F(AccessibilityAlertTest, FirstButtonWithoutASettingsApplicationKeepsRunning) {
    sim.desktopWorkspace.accessibilitySettingsAvailable = false;
    window()->answerAlert(kAlertFirstButtonReturn);
    // The request is counted even though no settings application exists, and its failure is what
    // keeps the program from quitting: with one available the same button ends it.
    EXPECT_EQ(sim.desktopWorkspace.accessibilitySettingsRequests, 1);
    EXPECT_FALSE(sim.application.terminated);
    // The next showing asks again.
    delegate().showPreferencePanel();
    EXPECT_EQ(window()->alerts.size(), 1u);
}

TEST_F(AccessibilityAlertTest, OtherReturnCodesDoNothing) {
    // 0 stands for neither button, so the answer neither quits nor opens the settings.
    window()->answerAlert(0);
    EXPECT_FALSE(sim.application.terminated);
    EXPECT_EQ(sim.desktopWorkspace.accessibilitySettingsRequests, 0);
}

}  // namespace
}  // namespace tarnlow::test
