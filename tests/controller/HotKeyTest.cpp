/*
 * Checks how key modifiers become the bits a hot key is registered with, then runs the whole
 * program on the simulated platform to follow that hot key through its life. Each fixture test
 * starts with TextEdit in front and the default settings. It then acts through the shortcut
 * recorder or the bound setting, and reads the result from the simulated event manager's
 * registrations and history. Pressing a combination and counting pop-ups shows that a registration
 * really works.
 */
#include "controller/ProgramHarness.h"

namespace tarnlow::test {
namespace {

struct ModifierCase {
    std::uint32_t flags;
    std::uint32_t hotKeyBits;
};

class TranslateModifierFlagsTest : public ::testing::TestWithParam<ModifierCase> {};

// Bits add up independently: 0x120000 is 0x100000 plus 0x20000, so it gives 0x100 plus 0x200,
// which is 0x300. Bits outside the four contribute nothing, so even 0xFFFFFFFF stops at 0x1B00.
TEST_P(TranslateModifierFlagsTest, MapsTheFourModifiersAndDropsEverythingElse) {
    EXPECT_EQ(translateModifierFlags(GetParam().flags), GetParam().hotKeyBits);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, TranslateModifierFlagsTest,
    ::testing::Values(ModifierCase{0, 0}, ModifierCase{0x80000, 0x800},   // Option (the default)
                      ModifierCase{0x100000, 0x100}, ModifierCase{0x20000, 0x200},
                      ModifierCase{0x40000, 0x1000}, ModifierCase{0x120000, 0x300},
                      ModifierCase{0x1E0000, 0x1B00},                     // all four
                      ModifierCase{0x10000, 0},                           // Caps Lock
                      ModifierCase{0x800000 | 0x80000, 0x800},            // function key bit
                      ModifierCase{0xFFFFFFFF, 0x1B00}));

class HotKeyTest : public ProgramTest {
protected:
    void SetUp() override {
        launchApp("TextEdit", kTextEdit);
        start();
    }
    // Callers use this only where one registration is expected, which makes the first entry the
    // right one.
    const sim::SimEventManager::HotKey& onlyHotKey() {
        EXPECT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);
        return sim.eventManager.registeredHotKeys().begin()->second;
    }
    sim::SimShortcutRecorder& recorder() { return window()->recorder; }
};

TEST_F(HotKeyTest, DefaultSettingsInstallKeySixWithOption) {
    const auto& key = onlyHotKey();
    EXPECT_EQ(key.keyCode, 6u);
    EXPECT_EQ(key.modifiers, 0x800u);
    EXPECT_TRUE(controller()->hasHotKey());
}

TEST_F(HotKeyTest, EachPressPopsUpOnceAlthoughTheHotKeyWasInstalledAgain) {
    // The start-up installed it twice (loading the settings, then the recorder's first text
    // for "NewTrigger"); the first grab was given back.
    EXPECT_GE(sim.eventManager.hotKeyHistory().size(), 3u);
    ASSERT_TRUE(pressDefaultHotKey());
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(sim.application.popUps.size(), 2u);
}

TEST_F(HotKeyTest, TurningTheHotKeyOffRemovesItAndOnInstallsTheStoredOneAgain) {
    setOption(HKEnableHotKeyKey, false);
    EXPECT_TRUE(sim.eventManager.registeredHotKeys().empty());
    EXPECT_FALSE(controller()->hasHotKey());
    // The press returns false because no registration matches key 6 with 0x800 any more.
    EXPECT_FALSE(pressDefaultHotKey());
    EXPECT_TRUE(sim.application.popUps.empty());
    setOption(HKEnableHotKeyKey, true);
    EXPECT_EQ(onlyHotKey().keyCode, 6u);
    EXPECT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(sim.application.popUps.size(), 1u);
}

TEST_F(HotKeyTest, RecordingANewCombinationReplacesTheOldOne) {
    // The id is taken before recording, because the registration it belongs to is gone afterwards.
    const auto old = sim.eventManager.registeredHotKeys().begin()->first;
    const auto historyBefore = sim.eventManager.hotKeyHistory().size();
    // Command-Shift-X, recorded with Caps Lock on.
    ASSERT_TRUE(recorder().userRecords(7, 0x120000 | 0x10000));
    const auto& key = onlyHotKey();
    EXPECT_EQ(key.keyCode, 7u);
    // 0x100000 and 0x20000 give 0x300; the Caps Lock bit 0x10000 is dropped, or the combination
    // could not be pressed as 0x300 below.
    EXPECT_EQ(key.modifiers, 0x300u);
    // The old combination was removed before the new one was installed.
    const auto& history = sim.eventManager.hotKeyHistory();
    ASSERT_EQ(history.size() - historyBefore, 2u);
    // The history notes a removal as the negated id and an installation as a positive one, so an
    // old id of 2 would show as -2.
    EXPECT_EQ(history[historyBefore], -static_cast<long long>(old));
    EXPECT_GT(history[historyBefore + 1], 0);
    EXPECT_FALSE(pressDefaultHotKey());
    EXPECT_TRUE(sim.eventManager.pressHotKey(7, 0x300));
    EXPECT_EQ(sim.application.popUps.size(), 1u);
}

// The recorder still stores the combination while the option is off, and turning it on installs
// that one, not key 6.
TEST_F(HotKeyTest, RecordingWhileOffInstallsNothingUntilTurnedOn) {
    setOption(HKEnableHotKeyKey, false);
    ASSERT_TRUE(recorder().userRecords(0x31, 0x40000));  // Control-Space
    EXPECT_TRUE(sim.eventManager.registeredHotKeys().empty());
    setOption(HKEnableHotKeyKey, true);
    EXPECT_EQ(onlyHotKey().keyCode, 0x31u);
    EXPECT_EQ(onlyHotKey().modifiers, 0x1000u);
}

TEST_F(HotKeyTest, ClearedCombinationHandsThePlatformAKeyNoKeyProduces) {
    // Clearing does not unregister: one registration remains, with a key code of all ones and no
    // modifiers.
    recorder().userClears();
    EXPECT_EQ(onlyHotKey().keyCode, 0xFFFFFFFFu);
    EXPECT_EQ(onlyHotKey().modifiers, 0u);
}

TEST_F(HotKeyTest, RefusedCombinationLeavesNoHotKeyAndNothingBreaks) {
    sim.eventManager.refuseGrabs = true;
    // Recording itself succeeds although the grab fails. The previous hot key is not put back, so
    // the list ends up empty until a later recording is granted.
    ASSERT_TRUE(recorder().userRecords(8, 0x100000));
    EXPECT_TRUE(sim.eventManager.registeredHotKeys().empty());
    EXPECT_FALSE(controller()->hasHotKey());
    sim.eventManager.refuseGrabs = false;
    ASSERT_TRUE(recorder().userRecords(9, 0x100000));
    EXPECT_EQ(onlyHotKey().keyCode, 9u);
}

}  // namespace
}  // namespace tarnlow::test
