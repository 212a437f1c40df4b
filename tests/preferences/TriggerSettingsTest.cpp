/*
 * Follows the trigger settings from a key combination to its stored and displayed forms. The
 * recorder stores modifier flags, key code and then the text; the mouse-button control stores its
 * captured number; a reset puts the defaults back into storage, controls and the registered hot
 * key. The last fixture refuses the hot key and checks which message reaches the window and the
 * log. The program fixtures run the whole program on its simulated platform, and settings are read
 * back through defaults().
 */
#include "controller/ProgramHarness.h"

#include "preferences/ShortcutDisplayText.h"

namespace tarnlow::test {
namespace {

struct DisplayCase {
    // Modifier flags first, then the key code; a code of -1 is the empty combination, which has no
    // text.
    KeyCombo combination;
    std::optional<std::string> text;
};

class ShortcutDisplayTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ShortcutDisplayTextTest, TheDesktopsNotation) {
    EXPECT_EQ(shortcutDisplayText(GetParam().combination), GetParam().text);
}

// The flags add up: 0x100000 is Ctrl, 0x80000 Alt, 0x40000 Super and 0x20000 Shift, so 0x1E0000 is
// all four. The text names them in the order Super, Ctrl, Alt, Shift, whatever their bit order,
// and a key without a label shows its code in decimal, 0x0A as 10.
INSTANTIATE_TEST_SUITE_P(
    Combinations, ShortcutDisplayTextTest,
    ::testing::Values(
        DisplayCase{{0x80000, 6}, "Alt+Z"},
        DisplayCase{{0x120000, 0x2E}, "Ctrl+Shift+M"},
        DisplayCase{{0x40000, 0x26}, "Super+J"},
        DisplayCase{{0x1E0000, 0x00}, "Super+Ctrl+Alt+Shift+A"},
        DisplayCase{{0x120000, 0x7A}, "Ctrl+Shift+F1"},
        DisplayCase{{0x100000, 0x33}, "Ctrl+Backspace"},
        DisplayCase{{0x80000, 0x57}, "Alt+Num+5"},
        DisplayCase{{0, 0x12}, "1"},
        DisplayCase{{0, -1}, std::nullopt},
        DisplayCase{{0x80000, 0x0A}, "Alt+Key 10"}));  // a key without a label

TEST(ShortcutDisplayText, LayoutLabelTakesThePlaceOfTheTablesLabel) {
    EXPECT_EQ(shortcutDisplayText({0x80000, 6}, std::string("Y")), "Alt+Y");  // a German layout
    // An empty layout label falls back to the table's label, so the text does not end in a bare
    // "Alt+".
    EXPECT_EQ(shortcutDisplayText({0x80000, 6}, std::string()), "Alt+Z");
    EXPECT_EQ(shortcutDisplayText({0, -1}, std::string("Y")), std::nullopt);
}

class TriggerSettingsTest : public ProgramTest {
protected:
    std::vector<std::string> writes;
    void SetUp() override {
        launchApp("TextEdit", kTextEdit);
        start();
        ASSERT_NE(window(), nullptr);
        // Added after start(), so writes holds none of the keys written while the program started.
        defaults().addChangeObserver([this](const std::string& key) { writes.push_back(key); });
    }
    PreferencesWindowController& prefs() { return *delegate().preferenceController(); }
    sim::SimShortcutRecorder& recorder() { return window()->recorder; }
};

TEST_F(TriggerSettingsTest, FirstShowingReplacesTheDefaultTextWithTheRecordersOwn) {
    EXPECT_EQ(defaults().stringForKey(HKTriggerKey), "Alt+Z");
    // Reading the text cannot tell a stored value from the default, since an unset key reads as
    // the default text too; this check can.
    EXPECT_TRUE(defaults().hasStoredValue(HKTriggerKey));
    EXPECT_EQ(prefs().hotKeyRecorderValue().keyCode, 6);
    EXPECT_EQ(prefs().hotKeyRecorderValue().modifierFlags, 0x80000u);
}

TEST_F(TriggerSettingsTest, RecordingStoresFlagsAndCodeThenTheText) {
    ASSERT_TRUE(recorder().userRecords(0x0B, 0x100000 | 0x40000));
    // The text comes last, so whoever reacts to its change finds the new flags and code already
    // stored.
    EXPECT_EQ(writes, (std::vector<std::string>{HKTriggerModifiersKey, HKTriggerCharacterKey, HKTriggerKey}));
    EXPECT_EQ(defaults().objectForKey(HKTriggerModifiersKey), SettingValue(std::uint64_t{0x140000}));
    EXPECT_EQ(defaults().objectForKey(HKTriggerCharacterKey), SettingValue(std::uint64_t{0x0B}));
    EXPECT_EQ(defaults().stringForKey(HKTriggerKey), "Super+Ctrl+B");
}

TEST_F(TriggerSettingsTest, ClearingStoresTheEmptyCombinationAndForgetsTheText) {
    recorder().userClears();
    EXPECT_EQ(defaults().objectForKey(HKTriggerModifiersKey), SettingValue(std::uint64_t{0}));
    // The empty combination's key code -1 is kept as an unsigned 64-bit number, which makes it all
    // ones; the showing below turns it back into -1.
    EXPECT_EQ(defaults().objectForKey(HKTriggerCharacterKey), SettingValue(~std::uint64_t{0}));
    EXPECT_FALSE(defaults().hasStoredValue(HKTriggerKey));
    EXPECT_EQ(defaults().stringForKey(HKTriggerKey), kDefaultTriggerText);
    // Shown again, the control shows the empty combination.
    window()->close();
    delegate().showPreferencePanel();
    EXPECT_TRUE(recorder().combination().isEmpty());
    EXPECT_EQ(prefs().hotKeyRecorderValue().keyCode, -1);
}

TEST_F(TriggerSettingsTest, ValidationNeverRefuses) {
    for (auto [code, flags] : std::vector<std::pair<std::int64_t, std::uint64_t>>{
             {6, 0x80000}, {0x0C, 0x100000}, {0x31, 0}, {0x35, 0x1E0000}}) {
        std::string reason = "unchanged";
        EXPECT_FALSE(prefs().shortcutRecorderIsKeyCodeTaken(recorder(), code, flags, &reason));
        EXPECT_EQ(reason, "unchanged");
        EXPECT_TRUE(recorder().userRecords(code, flags));
    }
}

TEST_F(TriggerSettingsTest, MouseButtonControlStoresTheCapturedButtonAtOnce) {
    auto& control = prefs().mouseButtonIdentifier();
    EXPECT_EQ(control.displayText(), "Button Number: 2");
    // A press anywhere is captured but changes nothing shown or stored.
    sim.eventTaps.pressButton(3);
    EXPECT_EQ(control.mouseCode(), 3u);
    // Captured and accepted numbers are separate: 3 waits in the control while 2 stays in force
    // until the mouse-up.
    EXPECT_EQ(control.buttonNumber(), 2u);
    EXPECT_TRUE(writes.empty());
    // The click ends on the control: it takes the captured number and stores it.
    control.otherMouseUp();
    EXPECT_EQ(control.displayText(), "Button Number: 8");  // X numbers the first side button 8
    EXPECT_EQ(defaults().objectForKey(HKMouseButtonKey), SettingValue(std::uint64_t{3}));
    EXPECT_EQ(writes, std::vector<std::string>{HKMouseButtonKey});
    // Choosing a button does not switch the mouse trigger on; that is a setting of its own.
    EXPECT_FALSE(defaults().boolForKey(HKEnableMouseButtonKey));
}

TEST_F(TriggerSettingsTest, ResetReturnsEverySettingButTheFirstRunFlag) {
    // Each change below moves a setting away from its default, so the checks after the reset
    // cannot pass by chance: the font size, for one, goes to 0 and must return to 11.
    recorder().userRecords(0x0B, 0x100000);
    prefs().writeNewMouseButton(5);
    bindings().setValueForKeyPath("values.ShowAppleMenu", false);
    bindings().setValueForKeyPath("values.FontSizeSmall", std::int64_t{0});
    window()->clickLaunchCheckBox();
    ASSERT_EQ(sim.loginItems.programs(), std::vector<std::string>{sim::SimPlatform::kProgramAddress});
    ASSERT_TRUE(defaults().boolForKey(HKFirstRunKey));

    prefs().resetButton();
    settle();
    EXPECT_EQ(defaults().unsignedIntegerForKey(HKTriggerCharacterKey), 6u);
    EXPECT_EQ(defaults().unsignedIntegerForKey(HKTriggerModifiersKey), 0x80000u);
    EXPECT_EQ(recorder().combination(), (KeyCombo{0x80000, 6}));
    EXPECT_EQ(defaults().stringForKey(HKTriggerKey), "Alt+Z");
    EXPECT_EQ(defaults().unsignedIntegerForKey(HKMouseButtonKey), 2u);
    // Every control shows the value in force, the mouse button's too.
    EXPECT_EQ(prefs().mouseButtonIdentifier().displayText(), "Button Number: 2");
    EXPECT_TRUE(defaults().boolForKey(HKShowAppleMenuKey));
    EXPECT_EQ(defaults().integerForKey(HKFontSizeSmallKey), 11);
    EXPECT_FALSE(defaults().boolForKey(HKLaunchOnLoginKey));
    EXPECT_TRUE(sim.loginItems.programs().empty());
    EXPECT_TRUE(defaults().boolForKey(HKFirstRunKey));
    // The hot key is back at key 6 with Option.
    ASSERT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);
    EXPECT_EQ(sim.eventManager.registeredHotKeys().begin()->second.keyCode, 6u);
    // The registered modifiers use another numbering than the stored ones: Alt is 0x80000 in the
    // settings and 0x800 here.
    EXPECT_EQ(sim.eventManager.registeredHotKeys().begin()->second.modifiers, 0x800u);
}

// Has no SetUp of its own: the tests set the refusal before start(), so the first registration
// already meets it.
class RefusedHotKeyTest : public ProgramTest {
protected:
    std::vector<std::string> errors() {
        std::vector<std::string> texts;
        for (const auto& [priority, text] : sim.log.entries())
            if (priority == LogPriority::Error) texts.push_back(text);
        return texts;
    }
};

// A desktop that lets no program have a global shortcut: the preferences say how to bind the
// command in the desktop's own settings, with the shortcut set there, and the log says the same.
TEST_F(RefusedHotKeyTest, OnADesktopWithoutAShortcutServiceSaysHowToBindTheCommand) {
    launchApp("TextEdit", kTextEdit);
    sim.eventManager.refuseGrabs = true;
    sim.eventManager.commandToBind = "/usr/bin/tarnlow popup";
    start();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->hotKeyProblem,
              "This desktop lets no program set a shortcut of its own. In the desktop's keyboard "
              "settings, add a custom shortcut Alt+Z that runs: /usr/bin/tarnlow popup");
    // With a command to bind, the refusal counts as a trait of the desktop and is logged at
    // another priority than Error.
    EXPECT_TRUE(errors().empty());
    ASSERT_FALSE(sim.log.entries().empty());
    EXPECT_EQ(sim.log.entries().back().second,
              "This desktop lets no program have a global shortcut: bind \"/usr/bin/tarnlow popup\" to "
              "Alt+Z in its keyboard settings.");
    ASSERT_TRUE(window()->recorder.userRecords(0x0B, 0x100000));
    EXPECT_NE(window()->hotKeyProblem->find("add a custom shortcut Ctrl+B that runs"), std::string::npos);
    window()->recorder.userClears();
    EXPECT_EQ(window()->hotKeyProblem, std::nullopt);
}

// Another program holds the combination: the log says so as an error, and the preferences
// say so next to the shortcut until a combination that can be had is recorded.
TEST_F(RefusedHotKeyTest, IsLoggedAsAnErrorAndNotedNextToTheShortcut) {
    launchApp("TextEdit", kTextEdit);
    sim.eventManager.refuseGrabs = true;
    start();
    ASSERT_NE(window(), nullptr);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(),
              "The shortcut Alt+Z cannot be had: another program holds it, or no key gives it.");
    EXPECT_EQ(window()->hotKeyProblem, "Another program holds Alt+Z: choose another shortcut.");
    EXPECT_TRUE(sim.eventManager.registeredHotKeys().empty());

    // The note goes away through the new recording, which registers the hot key anew now that
    // grabs are allowed.
    sim.eventManager.refuseGrabs = false;
    ASSERT_TRUE(window()->recorder.userRecords(0x0B, 0x100000));
    EXPECT_EQ(window()->hotKeyProblem, std::nullopt);
    EXPECT_EQ(sim.eventManager.registeredHotKeys().size(), 1u);

    // A cleared shortcut or a switched-off hot key is no refusal.
    sim.eventManager.refuseGrabs = true;
    // Emptied so that the last check sees what follows alone: one error for Ctrl+B, and none from
    // clearing the shortcut or switching the hot key off.
    sim.log.clear();
    window()->recorder.userClears();
    EXPECT_EQ(window()->hotKeyProblem, std::nullopt);
    ASSERT_TRUE(window()->recorder.userRecords(0x0B, 0x100000));
    EXPECT_EQ(window()->hotKeyProblem, "Another program holds Ctrl+B: choose another shortcut.");
    bindings().setValueForKeyPath("values.EnableHotkey", false);
    EXPECT_EQ(window()->hotKeyProblem, std::nullopt);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "The shortcut Ctrl+B cannot be had: another program holds it, or no key gives it."});
}

}  // namespace
}  // namespace tarnlow::test
