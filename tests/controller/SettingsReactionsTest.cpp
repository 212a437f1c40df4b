/*
 * Changes settings in the running program and checks what each change does, and when: some rebuild
 * the mirror menu at once, some wait for the next rebuild, and others act on the status item or
 * the mouse tap. Changes mostly go through the bindings, as a preferences control would make them,
 * and the tests then look at the controller, the mirror and the simulated platform. Rebuilds are
 * counted by reads of the frontmost application. The second half runs a table of settings against
 * two applications whose menus were already read, looking at each setting from inside an open
 * pop-up.
 */
#include "controller/ProgramHarness.h"

#include <functional>

#include "platform/PopUpSearch.h"

namespace tarnlow::test {
namespace {

// The bytes the mirror shows as the Apple menu's title, where the fixture text says "Apple".
const std::string kAppleTitle = "\xEF\xA3\xBF";

class SettingsReactionsTest : public ProgramTest {
protected:
    // Kept so that a test can switch to the same application again and so force a rebuild.
    long textEdit = 0;
    void SetUp() override {
        textEdit = launchApp("TextEdit", kTextEdit);
        start();
    }
    // The root menu as the next pop-up shows it.
    std::vector<std::string> popUpTitles() {
        // Asks the controller directly instead of pressing the hot key, so these helpers do not
        // depend on a registered combination.
        controller()->popUpMenuAtMouseLocation();
        settle();
        return sim.application.popUps.back().titles;
    }
    std::shared_ptr<Menu> auxiliaryMenuOfLastPopUp() {
        controller()->popUpMenuAtMouseLocation();
        auto item = sim.application.popUps.back().menu->itemWithTitle("Tarnlow");
        // A null result means the pop-up had no item of the program's own; callers assert on it
        // before using the menu.
        return item ? item->submenu() : nullptr;
    }
};

struct ReactionCase {
    const char* key;
    // True where the change must read the frontmost application again straight away, false where
    // it must cause no read at all.
    bool rebuildsAtOnce;
};

class RebuildReactionTest : public SettingsReactionsTest,
                            public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(RebuildReactionTest, TurningTheOptionOffAndOnRebuildsOnlyWhereItMust) {
    // One rebuild makes one read, so the difference from this count is the number of rebuilds. A
    // setting that rebuilds at once gives 1 after the first change and 2 after the second; the
    // others stay at 0.
    const long before = rebuildReads();
    setOption(GetParam().key, false);
    EXPECT_EQ(rebuildReads() - before, GetParam().rebuildsAtOnce ? 1 : 0);
    setOption(GetParam().key, true);
    EXPECT_EQ(rebuildReads() - before, GetParam().rebuildsAtOnce ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Options, RebuildReactionTest,
                         ::testing::Values(ReactionCase{HKShowKeyEquivalentsKey, false},
                                           ReactionCase{HKFoldAlternateKey, false},
                                           ReactionCase{HKShowAppleMenuKey, true},
                                           ReactionCase{HKShowApplicationMenuKey, false},
                                           ReactionCase{HKShowTarnlowMenuKey, true},
                                           ReactionCase{HKFontSizeSmallKey, false},
                                           ReactionCase{HKTitleFontSizeSmallKey, false}));

// The menu is compared before the Apple menu is turned off, because that change rebuilds at once
// and would alter the titles. The controller's copies and the mirror's are then checked
// separately, since a value could reach one and not the other.
TEST_F(SettingsReactionsTest, OptionCopiesFollowTheSettings) {
    setOption(HKShowKeyEquivalentsKey, true);
    setOption(HKFoldAlternateKey, false);
    setOption(HKTitleFontSizeSmallKey, std::int64_t{9});
    // The current mirror menu is left as it is.
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{kAppleTitle, "TextEdit", "File", "Edit"}));
    setOption(HKShowApplicationMenuKey, false);
    setOption(HKShowAppleMenuKey, false);
    EXPECT_TRUE(controller()->keyEquivalents());
    EXPECT_FALSE(controller()->foldAlternate());
    EXPECT_EQ(controller()->titleFontSizeSmall(), 9);
    EXPECT_FALSE(controller()->showApplicationMenu());
    EXPECT_FALSE(controller()->showAppleMenu());
    // ... and were handed to the mirror.
    auto* mirror = controller()->mirror();
    EXPECT_TRUE(mirror->keyEquivalents());
    EXPECT_FALSE(mirror->foldAlternateItems());
    EXPECT_FALSE(mirror->showApplicationMenu());
    EXPECT_FALSE(mirror->showAppleMenu());
}

TEST_F(SettingsReactionsTest, AppleMenuShowsOrGoesAtOnce) {
    setOption(HKShowAppleMenuKey, false);
    EXPECT_FALSE(controller()->showAppleMenu());
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{"TextEdit", "File", "Edit"}));
    setOption(HKShowAppleMenuKey, true);
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{kAppleTitle, "TextEdit", "File", "Edit"}));
}

TEST_F(SettingsReactionsTest, ApplicationMenusShowFromTheNextRebuild) {
    setOption(HKShowApplicationMenuKey, false);
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{kAppleTitle, "TextEdit", "File", "Edit"}));
    // TextEdit is in front already, but the reported switch still leads to a rebuild once its
    // waits run out. That rebuild applies the option and leaves out every menu except the Apple
    // one.
    switchTo(textEdit);
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{kAppleTitle}));
}

TEST_F(SettingsReactionsTest, OwnMenuLeavesThePopUpAndComesBackAsANewMenu) {
    // Holding the first menu keeps its address in use, so the comparison with the second cannot
    // succeed or fail through a reused address.
    auto first = auxiliaryMenuOfLastPopUp();
    ASSERT_NE(first, nullptr);
    setOption(HKShowTarnlowMenuKey, false);
    // With the option off the separator goes too, so the list ends with the application's last
    // menu.
    EXPECT_EQ(popUpTitles(), (std::vector<std::string>{kAppleTitle, "TextEdit", "File", "Edit"}));
    setOption(HKShowTarnlowMenuKey, true);
    auto second = auxiliaryMenuOfLastPopUp();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(titlesOf(*second), (std::vector<std::string>{"About Tarnlow...", "Preferences...", "Quit"}));
}

TEST_F(SettingsReactionsTest, StatusItemFollowsItsSetting) {
    ASSERT_EQ(sim.statusBar.items().size(), 1u);
    setOption(HKShowStatusBarIconKey, false);
    // The two lists differ: items() still counts an item after it was removed, while shownItems()
    // holds those on display. Off and on therefore gives two made and one shown.
    EXPECT_TRUE(sim.statusBar.shownItems().empty());
    EXPECT_EQ(controller()->statusItem(), nullptr);
    setOption(HKShowStatusBarIconKey, true);
    setOption(HKShowStatusBarIconKey, true);  // no change, no report, no second item
    EXPECT_EQ(sim.statusBar.items().size(), 2u);
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
    // The replacement item gets a menu of its own instead of sharing the removed item's.
    EXPECT_NE(sim.statusBar.items()[0]->menu, sim.statusBar.items()[1]->menu);
    // Even a direct second setup keeps the existing item.
    controller()->setupStatusItem();
    EXPECT_EQ(sim.statusBar.items().size(), 2u);
}

TEST_F(SettingsReactionsTest, MouseButtonTriggerTapFollowsItsSetting) {
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 0u);
    setOption(HKEnableMouseButtonKey, true);
    EXPECT_TRUE(controller()->mouseButtonEnabled());
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 1u);
    setOption(HKEnableMouseButtonKey, false);
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 0u);
    setOption(HKEnableMouseButtonKey, true);
    // A new tap each time it is turned on.
    std::size_t made = 0;
    // The list keeps taps that have ended, so this counts taps made, not live ones. Each matching
    // comparison adds 1. The expected three is one more than the two times the option is turned on
    // here.
    for (const auto& tap : sim.eventTaps.taps()) made += tap->options == TapOptions::ListenOnly;
    EXPECT_EQ(made, 3u);
}

TEST_F(SettingsReactionsTest, ResetReappliesEveryChangedSettingOnce) {
    // Five settings are moved away from their defaults so that the reset has something to undo for
    // each kind of reaction: menu, status item, tap and plain copies.
    setOption(HKShowAppleMenuKey, false);
    setOption(HKShowStatusBarIconKey, false);
    setOption(HKEnableMouseButtonKey, true);
    setOption(HKShowKeyEquivalentsKey, true);
    setOption(HKFontSizeSmallKey, std::int64_t{20});
    auto* prefs = delegate().preferenceController();
    ASSERT_NE(prefs, nullptr);
    // Counted only now, because turning the Apple menu off above has already caused a rebuild of
    // its own.
    const long before = rebuildReads();

    // The reset button has to reach the controller by the same route as single changes; nothing
    // here calls the controller directly.
    prefs->resetButton();
    settle();
    // Only "ShowAppleMenu" of the changed ones rebuilds.
    EXPECT_EQ(rebuildReads() - before, 1);
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{kAppleTitle, "TextEdit", "File", "Edit"}));
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
    EXPECT_FALSE(controller()->mouseButtonEnabled());
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 0u);
    EXPECT_FALSE(controller()->keyEquivalents());
    EXPECT_EQ(controller()->fontSizeSmall(), 11);
}

TEST_F(SettingsReactionsTest, ChangesWhileWaitingForTheMirrorActOnTheTriggersAndTheStatusItem) {
    // The program is taken down first because access has to be off when it starts; only then does
    // it come up without a mirror and stay in the waiting state.
    stop();
    sim.accessibility.setAccessEnabled(false);
    start();
    ASSERT_EQ(controller()->state(), AppController::State::WaitingForMirror);
    setOption(HKShowStatusBarIconKey, false);
    setOption(HKShowStatusBarIconKey, true);
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
    setOption(HKShowAppleMenuKey, false);  // nothing to rebuild, nothing breaks
    setOption(HKEnableMouseButtonKey, true);
    EXPECT_EQ(sim.eventTaps.liveTapCount(TapOptions::ListenOnly), 1u);
}

// Every setting of the General pane, changed while two applications' menus are read and
// cached: the pop-up over either shows the change at once, and the change undone.
std::string menusOf(const std::string& name) {
    // The name becomes the application menu's title, so menusOf("Writer") has the menus Writer and
    // File. "Save As..." names "Save" as its primary, which gives the folding option an item to
    // act on. Both applications share the File menu, so the same expected text fits either.
    return R"(
menubar
  ")" + name + R"("
    menu
      "Quit" cmd=Q
  "File"
    menu
      "New" cmd=N
      "Save" cmd=S
      "Save As..." primary="Save"
)";
}

// Declared ahead because the types refer to each other in a circle: Look takes the fixture,
// GeneralCase holds a Look, and the fixture is parameterised by GeneralCase.
class GeneralSettingTest;
// What the user meets of a setting, read inside the open pop-up (root and its File menu).
using Look = std::function<std::string(GeneralSettingTest&, Menu& root, Menu& file)>;

// One row of the table: the setting, the value to change it to, and the text that look must return
// with the initial value and with the changed one.
struct GeneralCase {
    const char* key;
    SettingValue changed;
    std::string before;
    std::string after;
    Look look;
};

// The using declarations make two protected members public, since the table's lambdas and
// firstResultShortcut are not members of the fixture and still need them.
class GeneralSettingTest : public ProgramTest, public ::testing::WithParamInterface<GeneralCase> {
public:
    using ProgramTest::controller;
    using ProgramTest::sim;

protected:
    std::string look() {
        // Stays as the result if the script never runs, so a pop-up that fails to open shows up as
        // a readable mismatch.
        std::string seen = "(no pop-up)";
        // The script runs while the pop-up is open, inside pressDefaultHotKey(), so the row's look
        // sees the menus as the user would, before they close.
        sim.application.popUpScript = [&](Menu& root) {
            auto file = sim::SimApplication::openSubmenu(root, "File");
            seen = file ? GetParam().look(*this, root, *file) : "(no File menu)";
        };
        pressDefaultHotKey();
        // The script refers to the local variable above, so it must not outlive this call.
        sim.application.popUpScript = nullptr;
        return seen;
    }
    void change(const SettingValue& value) {
        // The launch box acts through its click, the other controls through their bindings.
        if (std::string(GetParam().key) == HKLaunchOnLoginKey) {
            // A click toggles the box, so it is made only when the stored value differs from the
            // wanted one. Going from false to true clicks once, and undoing it clicks once more;
            // asking for the present value does nothing.
            if (settingAsBool(value) != defaults().boolForKey(HKLaunchOnLoginKey)) window()->clickLaunchCheckBox();
        } else {
            setOption(GetParam().key, value);
        }
    }
};

TEST_P(GeneralSettingTest, ActsAtOnceOverMenusReadBefore) {
    const GeneralCase& c = GetParam();
    const long writer = launchApp("Writer", menusOf("Writer"));
    const long notes = launchApp("Notes", menusOf("Notes"));
    // Notes is in front at start-up and Writer is switched to afterwards, so the menus of both
    // have been read before the setting changes.
    sim.accessibility.activate(notes);
    start();
    switchTo(writer);
    // Copied before the change, as the value to go back to. The setting must have a value, because
    // the result is dereferenced unchecked.
    const SettingValue initial = *bindings().valueForKeyPath(std::string("values.") + c.key);
    EXPECT_EQ(look(), c.before);

    change(c.changed);
    EXPECT_EQ(look(), c.after) << "over the application in front";
    // This switch goes to menus read under the old value. A cached result that kept the old look
    // would fail here, although the check over the front application passed.
    switchTo(notes);
    EXPECT_EQ(look(), c.after) << "over an application read before";

    change(initial);
    EXPECT_EQ(look(), c.before) << "undone, over the application in front";
    switchTo(writer);
    EXPECT_EQ(look(), c.before) << "undone, over an application read before";
}

// Declared here because a lambda in the table below calls it; the definition follows the table.
std::string firstResultShortcut(GeneralSettingTest&, Menu&, Menu&);

INSTANTIATE_TEST_SUITE_P(
    GeneralPane, GeneralSettingTest,
    ::testing::Values(
        GeneralCase{HKShowKeyEquivalentsKey, true, "menu '' search ''", "menu 'n' search 'n'",
                    [](GeneralSettingTest& test, Menu& root, Menu& file) {
                        // Joins what the menu item shows and what the search result shows, so one
                        // row fails if either ignores the option.
                        return "menu '" + file.itemWithTitle("New")->keyEquivalent() + "' search '" +
                               firstResultShortcut(test, root, file) + "'";
                    }},
        GeneralCase{HKFoldAlternateKey, false, "folded", "apart",
                    [](GeneralSettingTest&, Menu&, Menu& file) {
                        return std::string(file.itemWithTitle("Save As...")->isAlternate() ? "folded" : "apart");
                    }},
        GeneralCase{HKShowTarnlowMenuKey, false, "own menu", "none",
                    [](GeneralSettingTest&, Menu& root, Menu&) {
                        return std::string(root.itemWithTitle("Tarnlow") ? "own menu" : "none");
                    }},
        GeneralCase{HKTypeToSearchKey, false, "searches", "does not search",
                    [](GeneralSettingTest& test, Menu&, Menu&) {
                        auto* provider = test.sim.application.searchProvider;
                        // The search counts as available only when a provider is set and it
                        // returns a search object; with the option off one of the two is missing.
                        const bool searches =
                            provider && provider->beginSearch(test.controller()->mirror()->menu(), " > ", {});
                        return std::string(searches ? "searches" : "does not search");
                    }},
        GeneralCase{HKFontSizeSmallKey, std::int64_t{20}, "11 bold 11", "20 bold 20",
                    [](GeneralSettingTest&, Menu& root, Menu&) {
                        // Reads the menu's own font and the first item's title font together,
                        // because both must follow the small size. The casts drop the fraction, so
                        // 20.0 reads as "20".
                        const auto& bold = root.itemAt(0)->titleFont();
                        return std::to_string(static_cast<int>(root.font()->pointSize)) + " bold " +
                               (bold && bold->bold ? std::to_string(static_cast<int>(bold->pointSize)) : "none");
                    }},
        GeneralCase{HKShowStatusBarIconKey, false, "tray icon", "none",
                    [](GeneralSettingTest& test, Menu&, Menu&) {
                        return std::string(test.sim.statusBar.shownItems().size() == 1 ? "tray icon" : "none");
                    }},
        GeneralCase{HKLaunchOnLoginKey, true, "0 login items", "1 login items",
                    [](GeneralSettingTest& test, Menu&, Menu&) {
                        return std::to_string(test.sim.loginItems.entries().size()) + " login items";
                    }}),
    [](const ::testing::TestParamInfo<GeneralCase>& row) { return std::string(row.param.key); });

// The shortcut of the best result for "new", as the search shows it.
std::string firstResultShortcut(GeneralSettingTest& test, Menu&, Menu&) {
    auto* provider = test.sim.application.searchProvider;
    auto search = provider ? provider->beginSearch(test.controller()->mirror()->menu(), " > ", {}) : nullptr;
    // With no provider or no search the text differs from any shortcut, so the row fails with a
    // reason instead of dereferencing null.
    if (!search) return "(no search)";
    const auto results = search->resultsFor("new");
    // An empty shortcut is a valid answer, the one expected with the option off, and so it is kept
    // apart from having no result.
    return results.empty() ? "(no result)" : results.front()->keyEquivalent();
}

}  // namespace
}  // namespace tarnlow::test
