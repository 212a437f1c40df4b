#include "controller/ProgramHarness.h"

#include "platform/StatusBar.h"

namespace tarnlow::test {
namespace {

// An application whose menu bar is there but still empty; its menus come a little later.
const char* const kMenusComeLater = R"(
menubar
)";

const char* const kLateMenus = R"(
"Slow"
  menu
    "About Slow"
"File"
  menu
    "Open..."
)";

class SwitchWaitTest : public ProgramTest {
protected:
    void SetUp() override {
        launchApp("TextEdit", kTextEdit);
        finder = launchApp("Finder", kFinder, false);
        start();
        watchRebuilds();
    }
    long launchApp(const std::string& name, const std::string& fixture, bool activate = true) {
        return sim.accessibility.launch(name, fixture, activate);
    }
    std::vector<std::string> lastPopUp() {
        return sim.application.popUps.empty() ? std::vector<std::string>{}
                                              : sim.application.popUps.back().titles;
    }
    long finder = 0;
};

TEST_F(SwitchWaitTest, APopUpDuringTheWaitRebuildsAtOnceForTheWindowInFront) {
    beginSwitchTo(finder);
    advance(0.05);
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(rebuildTimes(), std::vector<double>{0.05});
    EXPECT_EQ(lastPopUp(),
              (std::vector<std::string>{"\xEF\xA3\xBF", "Finder", "Go", "", "Tarnlow"}));
    // The switch is served: no rebuild follows, and its title is bold.
    advance(5);
    EXPECT_EQ(rebuildTimes(), std::vector<double>{0.05});
    EXPECT_TRUE(mirrorMenu()->itemWithTitle("Finder")->titleFont().has_value());
}

TEST_F(SwitchWaitTest, TriggersAndSettingsAreServedDuringTheWait) {
    setOption(HKEnableMouseButtonKey, true);
    if (auto* w = window()) w->close();
    beginSwitchTo(finder);
    advance(0.1);
    EXPECT_EQ(sim.eventTaps.pressButton(2), 1);
    EXPECT_EQ(sim.application.popUps.size(), 1u);
    setOption(HKShowStatusBarIconKey, false);
    EXPECT_TRUE(sim.statusBar.shownItems().empty());
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(sim.application.popUps.size(), 2u);
}

TEST_F(SwitchWaitTest, ALaterSwitchSupersedesTheWaitsOfAnEarlierOne) {
    const long textEdit = sim.accessibility.pidOf("TextEdit");
    beginSwitchTo(finder);
    advance(0.3);
    beginSwitchTo(textEdit);
    sim.clock.runTimers();
    settle();
    EXPECT_EQ(rebuildTimes(), std::vector<double>{0.95});
    EXPECT_NE(mirrorMenu()->itemWithTitle("TextEdit"), nullptr);
}

TEST_F(SwitchWaitTest, APopUpBeforeTheApplicationHasMenusSaysSoAndTheWaitGoesOn) {
    const long slow = launchApp("Slow", kMenusComeLater, false);
    beginSwitchTo(slow);
    advance(0.05);
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{"Slow offers no menus", "", "Tarnlow"}));
    EXPECT_FALSE(mirrorMenu()->itemAt(0)->isEnabled());
    ASSERT_TRUE(sim.accessibility.addChildren(slow, "", kLateMenus));
    sim.clock.runTimers();
    settle();
    EXPECT_EQ(rebuildTimes(), (std::vector<double>{0.05, 0.65}));
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{"Slow", "File", "", "Tarnlow"}));
}

TEST_F(SwitchWaitTest, AWaitThatEndsWhileThePopUpIsOpenRebuildsOnceItHasClosed) {
    const long slow = launchApp("Slow", kMenusComeLater, false);
    beginSwitchTo(slow);
    std::size_t rebuildsWhileOpen = 0;
    sim.application.popUpScript = [&](Menu&) {
        sim.clock.advance(Clock::Duration(1));
        rebuildsWhileOpen = rebuildTimes().size();
    };
    ASSERT_TRUE(pressDefaultHotKey());
    sim.application.popUpScript = nullptr;
    // Only the pop-up's own rebuild happened under the open menu; the wait's followed it.
    EXPECT_EQ(rebuildsWhileOpen, 1u);
    EXPECT_EQ(rebuildTimes(), (std::vector<double>{0, 1}));
    // The empty menu bar asks for the longer wait, as after any rebuild.
    sim.clock.runTimers();
    EXPECT_EQ(rebuildTimes(), (std::vector<double>{0, 1, 2.8}));
}

TEST_F(SwitchWaitTest, TheProgramsOwnWindowCostsNoWaitAndShowsTheOwnMenu) {
    const long own = launchApp("tarnlow", kNoMenuBar, false);
    sim.platform().processIdentifier = own;
    const int prepared = sim.desktopWorkspace.frontmostPreparations;
    beginSwitchTo(own);
    EXPECT_EQ(sim.clock.pendingTimers(), 0u);
    EXPECT_EQ(sim.desktopWorkspace.frontmostPreparations, prepared) << "nothing to get ready for";
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{"About Tarnlow...", "Preferences...", "Quit"}));
    // A setting changed in the preferences window reads nothing of the program itself.
    setOption(HKShowAppleMenuKey, false);
    EXPECT_TRUE(rebuildTimes().empty());
    // Back to an application: it is got ready at once, then its wait and rebuild as always.
    switchTo(finder);
    EXPECT_EQ(sim.desktopWorkspace.frontmostPreparations, prepared + 1);
    EXPECT_EQ(rebuildTimes(), std::vector<double>{0.65});
}

// No verdict is final: an application that showed no menus, or left them unanswered, and has
// them once it answers shows them at the next pop-up, with no switch between.
struct VerdictCase {
    const char* what;
    bool hung;  // else its menus come only after it came to the front
    const char* verdict;
};

class NoFinalVerdictTest : public SwitchWaitTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(NoFinalVerdictTest, TheNextPopUpAfterTheApplicationAnswersShowsItsMenus) {
    const long slow = launchApp("Slow", kMenusComeLater, false);
    if (GetParam().hung) {
        ASSERT_TRUE(sim.accessibility.addChildren(slow, "", kLateMenus));
        sim.accessibility.setHung(slow, true);
    }
    switchTo(slow);
    ASSERT_TRUE(pressDefaultHotKey());
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{GetParam().verdict, "", "Tarnlow"}));
    if (GetParam().hung) sim.accessibility.setHung(slow, false);
    else ASSERT_TRUE(sim.accessibility.addChildren(slow, "", kLateMenus));
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{"Slow", "File", "", "Tarnlow"}));
    // Read in full, it is not read again for the next pop-up.
    const auto reads = rebuildTimes().size();
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(rebuildTimes().size(), reads);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, NoFinalVerdictTest,
                         ::testing::Values(VerdictCase{"no menus", false, "Slow offers no menus"},
                                           VerdictCase{"no answer", true, "Slow does not answer"}));

// Whatever is in front at start-up, the program is ready: tray icon, hot key, and a pop-up
// that tells why it shows no application menus.
struct ReadyCase {
    const char* name;       // nothing in front when empty
    const char* fixture;
    const char* note;
};

class ReadyFromTheStartTest : public ProgramTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyFromTheStartTest, StartsWithTrayAndHotKeyAndThePopUpSaysWhy) {
    if (*GetParam().name) launchApp(GetParam().name, GetParam().fixture);
    start();
    EXPECT_EQ(controller()->state(), AppController::State::Running);
    EXPECT_EQ(sim.log.messages(), std::vector<std::string>{"Successfully created Accessibility object."});
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
    EXPECT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);
    ASSERT_TRUE(pressDefaultHotKey());
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(sim.application.popUps.back().titles,
              (std::vector<std::string>{GetParam().note, "", "Tarnlow"}));
    EXPECT_FALSE(mirrorMenu()->itemAt(0)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Desktops, ReadyFromTheStartTest,
                         ::testing::Values(ReadyCase{"", "", "No window is in front"},
                                           ReadyCase{"xmessage", kNoMenuBar, "xmessage offers no menus"},
                                           ReadyCase{"Slow", kMenusComeLater, "Slow offers no menus"}));

}  // namespace
}  // namespace tarnlow::test
