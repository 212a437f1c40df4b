#include "controller/ProgramHarness.h"

namespace tarnlow::test {
namespace {

const std::string kAppleTitle = "\xEF\xA3\xBF";

class SettingsReactionsTest : public ProgramTest {
protected:
    long textEdit = 0;
    void SetUp() override {
        textEdit = launchApp("TextEdit", kTextEdit);
        start();
    }
    // The root menu as the next pop-up shows it.
    std::vector<std::string> popUpTitles() {
        controller()->popUpMenuAtMouseLocation();
        settle();
        return sim.application.popUps.back().titles;
    }
    std::shared_ptr<Menu> auxiliaryMenuOfLastPopUp() {
        controller()->popUpMenuAtMouseLocation();
        auto item = sim.application.popUps.back().menu->itemWithTitle("Tarnlow");
        return item ? item->submenu() : nullptr;
    }
};

struct ReactionCase {
    const char* key;
    bool rebuildsAtOnce;
};

class RebuildReactionTest : public SettingsReactionsTest,
                            public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(RebuildReactionTest, TurningTheOptionOffAndOnRebuildsOnlyWhereItMust) {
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
    switchTo(textEdit);
    EXPECT_EQ(titlesOf(*mirrorMenu()), (std::vector<std::string>{kAppleTitle}));
}

TEST_F(SettingsReactionsTest, OwnMenuLeavesThePopUpAndComesBackAsANewMenu) {
    auto first = auxiliaryMenuOfLastPopUp();
    ASSERT_NE(first, nullptr);
    setOption(HKShowTarnlowMenuKey, false);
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
    EXPECT_TRUE(sim.statusBar.shownItems().empty());
    EXPECT_EQ(controller()->statusItem(), nullptr);
    setOption(HKShowStatusBarIconKey, true);
    setOption(HKShowStatusBarIconKey, true);  // no change, no report, no second item
    EXPECT_EQ(sim.statusBar.items().size(), 2u);
    EXPECT_EQ(sim.statusBar.shownItems().size(), 1u);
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
    for (const auto& tap : sim.eventTaps.taps()) made += tap->options == TapOptions::ListenOnly;
    EXPECT_EQ(made, 3u);
}

TEST_F(SettingsReactionsTest, ResetReappliesEveryChangedSettingOnce) {
    setOption(HKShowAppleMenuKey, false);
    setOption(HKShowStatusBarIconKey, false);
    setOption(HKEnableMouseButtonKey, true);
    setOption(HKShowKeyEquivalentsKey, true);
    setOption(HKFontSizeSmallKey, std::int64_t{20});
    auto* prefs = delegate().preferenceController();
    ASSERT_NE(prefs, nullptr);
    const long before = rebuildReads();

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

}  // namespace
}  // namespace tarnlow::test
