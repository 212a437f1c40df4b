/*
 * Drives the controller through a whole simulated program: launch, switches between apps, changed
 * settings and the pop-up. The controller needs a mirror of the front app's menu bar; without
 * accessibility access it waits and tries again at each switch. Once running, a switch leads to a
 * rebuild after a delay, and the tests read the simulator's clock, log and counters to check when
 * rebuilds happen and how many there are. Settings that must hold at launch are put into the
 * storage before start().
 */
#include "controller/ProgramHarness.h"

#include "controller/HKAppChangeNotifier.h"

namespace tarnlow::test {
namespace {

using State = AppController::State;

// Adds nothing to the harness; it names the suite and serves as the base of the parameterized
// fixtures below.
class AppControllerTest : public ProgramTest {};

TEST_F(AppControllerTest, StartsWithAccessAndSetsEverythingUp) {
    launchApp("TextEdit", kTextEdit);
    start();

    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(controller()->state(), State::Running);
    // The whole log is compared, so a retry or a second creation during launch would fail here.
    EXPECT_EQ(sim.log.messages(), std::vector<std::string>{"Successfully created Accessibility object."});
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
    ASSERT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);
    // The first fill happened at once, with the menu font of "FontSizeSmall" points.
    EXPECT_EQ(titlesOf(*mirrorMenu()),
              (std::vector<std::string>{"\xEF\xA3\xBF", "TextEdit", "File", "Edit"}));
    EXPECT_EQ(mirrorMenu()->font(), (Font{sim::SimFonts::kFamily, 11, false}));
    // The settings reached the mirror's copies.
    EXPECT_TRUE(controller()->enableHotkey());
    EXPECT_TRUE(controller()->foldAlternate());
    EXPECT_FALSE(controller()->keyEquivalents());
    EXPECT_TRUE(controller()->showAppleMenu());
    EXPECT_TRUE(controller()->showTarnlowMenu());
    EXPECT_TRUE(controller()->showApplicationMenu());
    EXPECT_FALSE(controller()->mouseButtonEnabled());
    EXPECT_EQ(controller()->fontSizeSmall(), 11);
    auto* mirror = controller()->mirror();
    EXPECT_TRUE(mirror->foldAlternateItems());
    EXPECT_FALSE(mirror->keyEquivalents());
    EXPECT_TRUE(mirror->showAppleMenu());
    EXPECT_TRUE(mirror->showApplicationMenu());
    ASSERT_NE(mirror->auxiliaryMenu(), nullptr);
    // The program's own menu is kept beside the mirrored titles; the list above does not contain
    // it, and it joins them only for a pop-up.
    EXPECT_EQ(mirror->auxiliaryMenu()->title(), "Tarnlow");
    // The trigger tap of the main interface was removed by "EnableMouseButton" off, and the
    // controller became the trigger's delegate once launching finished.
    ASSERT_GE(sim.eventTaps.taps().size(), 1u);
    EXPECT_EQ(sim.eventTaps.taps()[0]->options, TapOptions::ListenOnly);
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 0u);
    EXPECT_EQ(ui->mouseHotKey().delegate(), controller());
    // With access the preferences window is shown once, by the first-run check.
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->orderFrontCount, 1);
    EXPECT_TRUE(window()->alertsShown.empty());
}

TEST_F(AppControllerTest, WithoutAccessWaitsAndRetriesAtEachSwitch) {
    const long textEdit = launchApp("TextEdit", kTextEdit);
    const long finder = launchApp("Finder", kFinder);
    sim.accessibility.setAccessEnabled(false);
    // The recorder's text of an earlier run: showing the preferences changes no setting.
    sim.settingsStorage.values[HKTriggerKey] = std::string("Alt+Z");
    start();

    EXPECT_EQ(controller()->state(), State::WaitingForMirror);
    EXPECT_EQ(sim.log.messages(), std::vector<std::string>{"Failed to create Accessibility object."});
    EXPECT_TRUE(sim.statusBar.items().empty());
    // No hot key yet: the recorder finds its own text already stored, so "NewTrigger" does not
    // change and its observer is not called.
    EXPECT_TRUE(sim.eventManager.registeredHotKeys().empty());
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->alertsShown.size(), 1u);
    // The tap of the main interface stays, and its presses are ignored.
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 1u);
    // Button 2 is the default trigger button, so the press is ignored for want of a mirror and not
    // because the button is wrong.
    sim.eventTaps.pressButton(2);
    EXPECT_TRUE(sim.application.popUps.empty());

    // Cleared so that the exact comparison below sees only what the switch logs.
    sim.log.clear();
    beginSwitchTo(textEdit);
    // Their texts stay; the system log ranks them as a warning and an error.
    EXPECT_EQ(sim.log.entries(),
              (std::vector<std::pair<LogPriority, std::string>>{
                  {LogPriority::Warning, "No Accessibility object created, trying again!"},
                  {LogPriority::Error, "Failed to create Accessibility object."}}));
    // Without a mirror there is nothing to wait for.
    EXPECT_EQ(sim.clock.pendingTimers(), 0u);
    EXPECT_EQ(controller()->state(), State::WaitingForMirror);

    // Access is granted: the next switch makes the mirror and sets everything up.
    sim.accessibility.setAccessEnabled(true);
    sim.log.clear();
    const long before = rebuildReads();
    watchRebuilds();
    switchTo(finder);
    EXPECT_EQ(controller()->state(), State::Running);
    // The retry logs its warning before the attempt, so a switch that succeeds still leaves both
    // messages, in this order.
    EXPECT_EQ(sim.log.messages(), (std::vector<std::string>{"No Accessibility object created, trying again!",
                                                            "Successfully created Accessibility object."}));
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
    EXPECT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);
    // Loading the settings removed the trigger tap ("EnableMouseButton" is off).
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 0u);
    // Creation, the first fill and the rebuild 0.65 s later.
    EXPECT_EQ(rebuildReads() - before, 3);
    EXPECT_EQ(rebuildTimes(), (std::vector<double>{0, 0, 0.65}));
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{"\xEF\xA3\xBF", "Finder", "Go"}));
}

TEST_F(AppControllerTest, AccessIsCheckedBeforeTheMirrorIsMade) {
    launchApp("TextEdit", kTextEdit);
    sim.accessibility.setAccessEnabled(false);
    // Empty until the hook has run, which tells "never logged" apart from "logged while the window
    // was hidden".
    std::optional<bool> windowShownAtCreation;
    bool insideControllerCreation = false;
    sim.log.setHook([&](const std::string& message) {
        if (message != "Failed to create Accessibility object.") return;
        windowShownAtCreation = window() && window()->visible;
        // The delegate has no controller to hand out until the constructor returns, so a null here
        // places the message inside that constructor.
        insideControllerCreation = controller() == nullptr;
    });
    start();
    // The hook refers to local variables of this test, so it must be gone before they are;
    // clearing it now also keeps later messages from overwriting the results.
    sim.log.setHook(nullptr);
    ASSERT_TRUE(windowShownAtCreation.has_value());
    EXPECT_TRUE(*windowShownAtCreation);
    EXPECT_TRUE(insideControllerCreation);
    EXPECT_EQ(window()->alertsShown.size(), 1u);
}

// Counterpart of the waiting test above, which stores "Alt+Z" beforehand and therefore sees no hot
// key. Here the storage starts empty, so the recorder's write changes the text and triggers the
// installation.
TEST_F(AppControllerTest, FirstShowingOfThePreferencesInstallsTheHotKeyEvenWithoutTheMirror) {
    launchApp("TextEdit", kTextEdit);
    sim.accessibility.setAccessEnabled(false);
    start();
    // The recorder wrote its own text for key 6 with Option over the default text, and the
    // watched "NewTrigger" installed the hot key while the controller waits for the mirror.
    EXPECT_EQ(defaults().stringForKey(HKTriggerKey), "Alt+Z");
    ASSERT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);
    // The settings hold Option as 0x80000, while the hot key is registered with 0x800, so the
    // modifiers are converted on the way.
    EXPECT_EQ(sim.eventManager.registeredHotKeys().begin()->second.modifiers, 0x800u);
    EXPECT_TRUE(sim.statusBar.items().empty());
    EXPECT_EQ(controller()->state(), State::WaitingForMirror);
}

TEST_F(AppControllerTest, StaysInertWhenTheSwitchHandlerCannotBeInstalled) {
    launchApp("TextEdit", kTextEdit);
    // Access is granted here, so the empty log below shows that the mirror was not even attempted,
    // unlike in the waiting state, where the attempt fails and is logged.
    sim.eventManager.failWatch = true;
    start();

    EXPECT_EQ(controller()->state(), State::Inert);
    EXPECT_EQ(controller()->mirror(), nullptr);
    EXPECT_TRUE(sim.log.messages().empty());
    EXPECT_TRUE(sim.statusBar.items().empty());
    // Nothing is observed.
    setOption(HKShowStatusBarIconKey, false);
    setOption(HKShowStatusBarIconKey, true);
    EXPECT_TRUE(sim.statusBar.items().empty());
    EXPECT_TRUE(sim.eventManager.registeredHotKeys().empty());
}

TEST_F(AppControllerTest, SwitchToReadableAppRebuildsOnceAfterTheWaitAndBoldensItsTitle) {
    launchApp("TextEdit", kTextEdit);
    const long finder = launchApp("Finder", kFinder);
    // Makes TextEdit the active app before the start, so that the switch below really leads to
    // another app.
    sim.accessibility.activate(sim.accessibility.pidOf("TextEdit"));
    start();
    watchRebuilds();

    switchTo(finder);
    // One entry means one rebuild: nothing is read at the moment of the switch, only 0.65 s later.
    EXPECT_EQ(rebuildTimes(), std::vector<double>{0.65});

    auto finderItem = mirrorMenu()->itemWithTitle("Finder");
    ASSERT_NE(finderItem, nullptr);
    // Only the item whose title equals the app's name gets a bold font of its own; the others have
    // none and follow the font of the menu.
    EXPECT_EQ(finderItem->titleFont(), (Font{sim::SimFonts::kFamily, 11, true}));
    EXPECT_FALSE(mirrorMenu()->itemWithTitle("Go")->titleFont().has_value());
    EXPECT_EQ(mirrorMenu()->font(), (Font{sim::SimFonts::kFamily, 11, false}));
}

struct EmptyMenuCase {
    const char* name;
    // Expected number of rebuilds after the switch, counting the first one that finds the menu bar
    // empty.
    long rebuilds;
};

class EmptyMenuBarTest : public AppControllerTest,
                         public ::testing::WithParamInterface<EmptyMenuCase> {};

TEST_P(EmptyMenuBarTest, RetriesAfterTheLongerWait) {
    launchApp("TextEdit", kTextEdit);
    start();
    // Launched after the start, so the first fill still reads TextEdit and the empty menu bar is
    // met only through the switch.
    const long app = launchApp(GetParam().name, kNoMenuBar);
    sim.accessibility.activate(sim.accessibility.pidOf("TextEdit"));
    watchRebuilds();

    switchTo(app);
    // 0.65 s after the switch, then 1.8 s later (and for "Firefox" once more at once).
    std::vector<double> expected{0.65, 2.45};
    if (GetParam().rebuilds == 3) expected.push_back(2.45);
    const auto times = rebuildTimes();
    ASSERT_EQ(times.size(), expected.size());
    // Compared with a tolerance because the clock adds up the two waits, and a sum of such
    // fractions need not equal 2.45 exactly.
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-9);
    EXPECT_EQ(mirrorMenu()->numberOfItems(), 0u);
}

// "Firefox Nightly" expects only two rebuilds: the extra one depends on the whole name, not on how
// it begins.
INSTANTIATE_TEST_SUITE_P(Apps, EmptyMenuBarTest,
                         ::testing::Values(EmptyMenuCase{"Firefox", 3}, EmptyMenuCase{"Preview", 2},
                                           EmptyMenuCase{"Firefox Nightly", 2}));

TEST_F(AppControllerTest, AppWhoseNameNamesNoItemGetsNoBoldTitle) {
    launchApp("TextEdit", kTextEdit);
    start();
    // The menu bar of TextEdit under another app name: the titles are mirrored as usual, but none
    // of them equals "Scrivener 3".
    const long other = launchApp("Scrivener 3", kTextEdit);
    switchTo(other);
    EXPECT_EQ(titlesOf(*mirrorMenu()),
              (std::vector<std::string>{"\xEF\xA3\xBF", "TextEdit", "File", "Edit"}));
    for (const auto& item : mirrorMenu()->items()) EXPECT_FALSE(item->titleFont().has_value());
    EXPECT_EQ(mirrorMenu()->font(), (Font{sim::SimFonts::kFamily, 11, false}));
}

struct FontSizeCase {
    // Wider than the controller's copy on purpose, so that the cases can hold values that do not
    // fit into 8 bits.
    std::int64_t stored;
    double pointSize;  // asked of the platform; 0 is its standard size
};

class FontSizeTest : public AppControllerTest, public ::testing::WithParamInterface<FontSizeCase> {};

// The stored size is kept as a signed 8-bit value; whatever does not come out as 1 to 127 (a
// stored 200 comes out as -56) asks for the standard size instead of a negative one.
TEST_P(FontSizeTest, MenuFontFollowsTheStoredSize) {
    sim.settingsStorage.values[HKFontSizeSmallKey] = GetParam().stored;
    const long finder = launchApp("Finder", kFinder);
    launchApp("TextEdit", kTextEdit);
    start();
    EXPECT_DOUBLE_EQ(controller()->menuFontPointSize(), GetParam().pointSize);
    // A request for size 0 comes back as a font of the standard size, so the font to expect
    // differs from the size asked for.
    const double shown = GetParam().pointSize > 0 ? GetParam().pointSize : sim::SimFonts::kStandardSize;
    EXPECT_EQ(mirrorMenu()->font(), (Font{sim::SimFonts::kFamily, shown, false}));
    switchTo(finder);
    EXPECT_EQ(mirrorMenu()->itemWithTitle("Finder")->titleFont(),
              (Font{sim::SimFonts::kFamily, shown, true}));
    // Looks at every request made so far, since a negative size could also slip in through the
    // bold title and not show in the menu's own font.
    for (double size : sim.fonts.requestedSizes) EXPECT_GE(size, 0);
}

// Both edges of the signed range are covered: 127 survives, while 128 wraps to -128 and falls back
// to 0. 256 + 12 keeps only its low eight bits and is a valid 12 again.
INSTANTIATE_TEST_SUITE_P(Sizes, FontSizeTest,
                         ::testing::Values(FontSizeCase{11, 11}, FontSizeCase{0, 0},
                                           FontSizeCase{127, 127}, FontSizeCase{128, 0},
                                           FontSizeCase{200, 0}, FontSizeCase{-5, 0},
                                           FontSizeCase{256 + 12, 12}));

TEST_F(AppControllerTest, FontSizeChangeShowsAtOnceAndAfterTheNextSwitch) {
    launchApp("TextEdit", kTextEdit);
    const long finder = launchApp("Finder", kFinder);
    sim.accessibility.activate(sim.accessibility.pidOf("TextEdit"));
    start();
    setOption(HKFontSizeSmallKey, std::int64_t{16});
    EXPECT_EQ(controller()->fontSizeSmall(), 16);
    // Read before any switch, so the new size must reach the existing menu through the settings
    // observer and not through a rebuild.
    EXPECT_EQ(mirrorMenu()->font()->pointSize, 16);
    switchTo(finder);
    // The rebuild after the switch must take the new size as well, not the one read at launch.
    EXPECT_EQ(mirrorMenu()->font()->pointSize, 16);
}

struct PopUpCase {
    const char* name;
    // Whether the hot key reads the menu bar again before showing it; otherwise the pop-up uses
    // the menu as last built.
    bool rebuildsFirst;
};

class PopUpTest : public AppControllerTest, public ::testing::WithParamInterface<PopUpCase> {};

TEST_P(PopUpTest, RebuildsFirstOnlyForTheListedApps) {
    launchApp(GetParam().name, kTextEdit);
    start();
    sim.application.mouseLocationValue = Point{123, 456};
    // Launching has already read the menu bar, so only the difference from this point belongs to
    // the pop-up.
    const long before = rebuildReads();
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(rebuildReads() - before, GetParam().rebuildsFirst ? 1 : 0);
    ASSERT_EQ(sim.application.popUps.size(), 1u);
    EXPECT_EQ(sim.application.popUps[0].menu, mirrorMenu());
    EXPECT_EQ(sim.application.popUps[0].location, (Point{123, 456}));
}

// The names are matched whole and with their case: a prefix ("Adobe Photoshop"), lower case
// ("filemaker") or a trailing space ("Firefox ") is enough to miss the list.
INSTANTIATE_TEST_SUITE_P(
    Names, PopUpTest,
    ::testing::Values(PopUpCase{"Photoshop", true}, PopUpCase{"Firefox", true},
                      PopUpCase{"Camino", true}, PopUpCase{"Thunderbird", true},
                      PopUpCase{"FileMaker Pro Advanced", true}, PopUpCase{"FileMaker", true},
                      PopUpCase{"Adobe Photoshop", false}, PopUpCase{"filemaker", false},
                      PopUpCase{"Firefox ", false}, PopUpCase{"TextEdit", false}));

TEST_F(AppControllerTest, PopUpAfterARebuildShowsThePlainTitle) {
    const long firefox = launchApp("Firefox", R"(
menubar
  "Firefox"
    menu
      "About Firefox"
  "File"
    menu
      "New Tab"
)");
    launchApp("TextEdit", kTextEdit);
    start();
    switchTo(firefox);
    ASSERT_TRUE(mirrorMenu()->itemWithTitle("Firefox")->titleFont().has_value());
    // "Firefox" is on the list of apps rebuilt before the pop-up. That rebuild makes new items,
    // and only the rebuild after a switch sets the bold title, so it is gone here.
    pressDefaultHotKey();
    EXPECT_FALSE(mirrorMenu()->itemWithTitle("Firefox")->titleFont().has_value());
}

TEST_F(AppControllerTest, PopUpShowsTheRootWithTheOwnMenuAndPressesTheChosenItem) {
    const long pid = launchApp("TextEdit", kTextEdit);
    start();
    // Runs while the pop-up is open. A failed ASSERT leaves only this lambda and not the test, so
    // the count of presses below is checked on its own.
    sim.application.popUpScript = [](Menu& root) {
        auto file = sim::SimApplication::openSubmenu(root, "File");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(sim::SimApplication::chooseItem(*file, "Open..."));
    };
    pressDefaultHotKey();
    ASSERT_EQ(sim.application.popUps.size(), 1u);
    // These are the titles at the time of showing: the mirrored ones, then an entry without a
    // title and the program's own menu.
    EXPECT_EQ(sim.application.popUps[0].titles,
              (std::vector<std::string>{"\xEF\xA3\xBF", "TextEdit", "File", "Edit", "", "Tarnlow"}));
    auto presses = sim.accessibility.presses();
    ASSERT_EQ(presses.size(), 1u);
    // The choice in the mirror must end as a press of the matching item in the app that was
    // mirrored, hence the check of the process as well as the title.
    EXPECT_EQ(presses[0].pid, pid);
    EXPECT_EQ(presses[0].title, "Open...");
}

TEST_F(AppControllerTest, TriggerWithoutMirrorShowsNothing) {
    launchApp("TextEdit", kTextEdit);
    sim.accessibility.setAccessEnabled(false);
    // Turned on so that the setting cannot be the reason why the button press shows nothing; the
    // missing mirror has to be.
    sim.settingsStorage.values[HKEnableMouseButtonKey] = true;
    start();
    // Both ways in are tried, the direct call and the mouse button, as each could reach the pop-up
    // without a mirror.
    controller()->popUpMenuAtMouseLocation();
    sim.eventTaps.pressButton(2);
    EXPECT_TRUE(sim.application.popUps.empty());
}

}  // namespace
}  // namespace tarnlow::test
