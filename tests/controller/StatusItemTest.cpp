/*
 * Checks the program's item in the status bar and the menu behind it: how the item is set up, what
 * its commands are and that choosing them takes effect. Each test starts the program itself,
 * because some must first remove a resource or store a setting that start-up reads. Results come
 * from the simulated status bar, panels and application. The same three commands are also checked
 * in the program's own menu inside the pop-up, including quitting while that pop-up is open.
 */
#include "controller/ProgramHarness.h"

namespace tarnlow::test {
namespace {

class StatusItemTest : public ProgramTest {
protected:
    std::shared_ptr<sim::SimStatusItem> item() {
        auto shown = sim.statusBar.shownItems();
        // Null stands for none and also for more than one, so a duplicate item fails the tests as
        // well.
        return shown.size() == 1 ? shown[0] : nullptr;
    }
};

TEST_F(StatusItemTest, ItemHasVariableLengthHighlightBothImagesAndTheStatusMenu) {
    launchApp("TextEdit", kTextEdit);
    start();
    auto status = item();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->length, kVariableStatusItemLength);
    EXPECT_TRUE(status->highlightMode);
    EXPECT_EQ(status->image, (Image{sim::SimResources::pathOf("TarnlowMenuBarIcon", "png")}));
    EXPECT_EQ(status->alternateImage,
              (Image{sim::SimResources::pathOf("TarnlowMenuBarInverseIcon", "png")}));
    ASSERT_NE(status->menu, nullptr);
    EXPECT_EQ(status->menu->title(), "Tarnlow");
    EXPECT_TRUE(status->menu->autoenablesItems());
}

TEST_F(StatusItemTest, MissingImageStillMakesTheItem) {
    sim.resources.removeResource("TarnlowMenuBarInverseIcon", "png");
    launchApp("TextEdit", kTextEdit);
    start();
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->image.has_value());
    // The absent image is left unset while the other one is still loaded, so one missing resource
    // costs neither the item nor its normal image.
    EXPECT_FALSE(item()->alternateImage.has_value());
}

TEST_F(StatusItemTest, OffFromTheStartNeverMakesAnItemAndReopenShowsThePreferences) {
    // Stored before start(), so that the program never sees the default and no item is made and
    // then removed.
    sim.settingsStorage.values[HKShowStatusBarIconKey] = false;
    sim.settingsStorage.values[HKFirstRunKey] = true;
    launchApp("TextEdit", kTextEdit);
    start();
    EXPECT_TRUE(sim.statusBar.items().empty());
    EXPECT_EQ(window(), nullptr);
    // The call returns false and still opens the preferences, which keeps them reachable with no
    // status item to click.
    EXPECT_FALSE(sim.application.reopen());
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->visible);
}

TEST_F(StatusItemTest, BothOwnMenusHoldTheThreeCommandsInOrder) {
    launchApp("TextEdit", kTextEdit);
    start();
    // Covers two freshly made menus and the one attached to the shown item.
    for (const auto& menu : {controller()->statusItemMenu(), controller()->addTarnlowMenuToMenu(),
                             item()->menu}) {
        EXPECT_EQ(menu->title(), "Tarnlow");
        // Stops the test on a mismatch, so the loop below can index items 0 to 2.
        ASSERT_EQ(titlesOf(*menu), (std::vector<std::string>{"About Tarnlow...", "Preferences...", "Quit"}));
        const std::vector<std::string> actions = {"displayAboutPanel", "showPreferencePanel", "terminate"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& entry = menu->itemAt(i);
            EXPECT_TRUE(entry->isEnabled());
            EXPECT_EQ(entry->keyEquivalent(), "");
            EXPECT_EQ(entry->action(), actions[i]);
            EXPECT_NE(entry->target(), nullptr);
            EXPECT_FALSE(entry->isSeparatorItem());
        }
        // The about and preferences items go to the delegate, "Quit" to the application.
        EXPECT_EQ(menu->itemAt(0)->target(), delegate().menuTarget());
        EXPECT_EQ(menu->itemAt(1)->target(), delegate().menuTarget());
        // "Quit" has a target, as checked in the loop, but a different one from the other two
        // commands.
        EXPECT_NE(menu->itemAt(2)->target(), delegate().menuTarget());
    }
    // Each call makes a new menu.
    EXPECT_NE(controller()->statusItemMenu(), controller()->statusItemMenu());
}

TEST_F(StatusItemTest, ChoosingTheItemsRunsTheirCommands) {
    sim.settingsStorage.values[HKFirstRunKey] = true;
    launchApp("TextEdit", kTextEdit);
    start();
    auto menu = item()->menu;
    EXPECT_TRUE(sim::SimApplication::chooseItem(*menu, "About Tarnlow..."));
    EXPECT_EQ(sim.aboutPanel.orderFrontCount, 1);
    EXPECT_TRUE(sim::SimApplication::chooseItem(*menu, "Preferences..."));
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->visible);
    // Checked just before "Quit" is chosen, which shows that neither earlier command ends the
    // program; "Quit" comes last for that reason.
    EXPECT_FALSE(sim.application.terminated);
    EXPECT_TRUE(sim::SimApplication::chooseItem(*menu, "Quit"));
    EXPECT_TRUE(sim.application.terminated);
}

TEST_F(StatusItemTest, QuitFromTheOwnMenuInsideThePopUpQuitsThroughTheDelegate) {
    // The pop-up is opened with button 2 here, so the mouse trigger must be on from the start.
    sim.settingsStorage.values[HKEnableMouseButtonKey] = true;
    launchApp("TextEdit", kTextEdit);
    start();
    sim.application.popUpScript = [](Menu& root) {
        auto own = sim::SimApplication::openSubmenu(root, "Tarnlow");
        // A failure here leaves only the script; the checks after the button press still run.
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(sim::SimApplication::chooseItem(*own, "Quit"));
    };
    sim.eventTaps.pressButton(2);
    EXPECT_TRUE(sim.application.terminated);
    // The tap being gone shows that quitting from inside the pop-up also ran the clean-up, not
    // just the terminate call.
    EXPECT_FALSE(ui->mouseHotKey().hasTap());
}

}  // namespace
}  // namespace tarnlow::test
