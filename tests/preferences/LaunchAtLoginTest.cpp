/*
 * Checks that the list of login items follows the launch setting, first by calling setStartAtLogin
 * on a simulated list and then by running the whole program. The direct tests settle which entry
 * counts as the program's own and where it goes. The program tests prepare the list and settings
 * before start, then look at what starting or the check box changed.
 */
#include "controller/ProgramHarness.h"

namespace tarnlow::test {
namespace {

// The program's own address; entries are recognised by comparing with it.
const std::string kSelf = sim::SimPlatform::kProgramAddress;

class SetStartAtLoginTest : public ::testing::Test {
protected:
    sim::SimLoginItems items;
    void set(bool enabled) { PreferencesWindowController::setStartAtLogin(items, kSelf, enabled); }
};

TEST_F(SetStartAtLoginTest, EnablingTwiceLeavesOneEntryBeforeAllOthers) {
    items.addEntry(std::string("/usr/bin/other"));
    set(true);
    set(true);
    EXPECT_EQ(items.programs(), (std::vector<std::string>{kSelf, "/usr/bin/other"}));
    set(false);
    EXPECT_EQ(items.programs(), std::vector<std::string>{"/usr/bin/other"});
}

TEST_F(SetStartAtLoginTest, DisablingWithoutAnEntryChangesNothing) {
    items.addEntry(std::string("/usr/bin/other"));
    set(false);
    EXPECT_EQ(items.programs(), std::vector<std::string>{"/usr/bin/other"});
}

// The other entry has the same file name in another directory. The whole path decides, so it is
// neither taken as present nor removed.
TEST_F(SetStartAtLoginTest, EntryForTheProgramElsewhereIsNotItsOwn) {
    items.addEntry(std::string("/opt/old/tarnlow"));
    set(true);
    EXPECT_EQ(items.programs(), (std::vector<std::string>{kSelf, "/opt/old/tarnlow"}));
    set(false);
    EXPECT_EQ(items.programs(), std::vector<std::string>{"/opt/old/tarnlow"});
}

TEST_F(SetStartAtLoginTest, UnresolvableEntriesAreSkipped) {
    items.addEntry(std::nullopt);
    items.addEntry(std::string(kSelf));
    set(false);
    // The entry that cannot be resolved stays in the list and is shown as an empty string. A count
    // of 2 proves that the search went past it to the own entry.
    EXPECT_EQ(items.programs(), std::vector<std::string>{""});
    EXPECT_EQ(items.resolveCount, 2);
}

TEST_F(SetStartAtLoginTest, FirstOwnEntryEndsTheSearch) {
    items.addEntry(std::string(kSelf));
    items.addEntry(std::string(kSelf));
    set(false);
    // Only the first of two equal entries is removed, and the single resolve shows that the second
    // was not looked at.
    EXPECT_EQ(items.programs(), std::vector<std::string>{kSelf});
    EXPECT_EQ(items.resolveCount, 1);
}

TEST_F(SetStartAtLoginTest, ListThatCannotBeOpenedChangesNothing) {
    items.openFails = true;
    set(true);
    EXPECT_TRUE(items.entries().empty());
}

class LaunchAtLoginProgramTest : public ProgramTest {
protected:
    // Launches an application to mirror but does not start the program, so a test can still
    // arrange its list, settings or access.
    void SetUp() override { launchApp("TextEdit", kTextEdit); }
};

TEST_F(LaunchAtLoginProgramTest, StartUpAlignsTheListWithTheSetting) {
    // The setting has not been turned on, so starting must remove this entry. The second start,
    // with the stored value true, must add it again.
    sim.loginItems.addEntry(kSelf);  // put there from outside the program
    start();
    EXPECT_TRUE(sim.loginItems.entries().empty());
    stop();
    sim.settingsStorage.values[HKLaunchOnLoginKey] = true;
    start();
    EXPECT_EQ(sim.loginItems.programs(), std::vector<std::string>{kSelf});
}

TEST_F(LaunchAtLoginProgramTest, WithoutTheMirrorTheListIsNotTouched) {
    sim.accessibility.setAccessEnabled(false);
    sim.loginItems.addEntry(kSelf);
    start();
    // Without access the list is not even opened, so an entry that contradicts the setting
    // survives.
    EXPECT_EQ(sim.loginItems.openCount, 0);
    EXPECT_EQ(sim.loginItems.programs(), std::vector<std::string>{kSelf});
}

TEST_F(LaunchAtLoginProgramTest, CheckBoxPutsTheProgramInAndTakesItOut) {
    start();
    auto* w = window();
    ASSERT_NE(w, nullptr);
    w->clickLaunchCheckBox();
    EXPECT_TRUE(defaults().boolForKey(HKLaunchOnLoginKey));
    EXPECT_EQ(sim.loginItems.programs(), std::vector<std::string>{kSelf});
    w->clickLaunchCheckBox();
    EXPECT_FALSE(defaults().boolForKey(HKLaunchOnLoginKey));
    EXPECT_TRUE(sim.loginItems.entries().empty());
}

TEST_F(LaunchAtLoginProgramTest, SettingIsStoredEvenWhenTheListCannotBeOpened) {
    start();
    // Set after start, so that only the click meets the failing list.
    sim.loginItems.openFails = true;
    window()->clickLaunchCheckBox();
    EXPECT_TRUE(defaults().boolForKey(HKLaunchOnLoginKey));
    EXPECT_TRUE(sim.loginItems.entries().empty());
}

}  // namespace
}  // namespace tarnlow::test
