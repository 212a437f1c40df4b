/*
 * Runs the preferences controller with its Qt window against a simulated platform, and checks that
 * window, settings and controller agree. The tests act on the controls as a user would, then read
 * the result from the stored defaults, the simulated services or the widgets; others change a
 * setting in code and look for it in the control. The controller loads the window when it is
 * created, so the defaults must be registered before that. Pane switches are animated, so sizes
 * are compared after the animation has ended. Tests without the fixture cover the conversions of
 * coordinates, key codes and shortcut texts.
 */
#include "preferences/views/QtPreferencesWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include "settings/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimPlatform.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/views/DefaultsBindings.h"
#include "preferences/views/MouseButtonWidget.h"
#include "preferences/views/QtPreferencesWindowLoader.h"
#include "preferences/ShortcutDisplayText.h"
#include "preferences/views/ShortcutRecorderWidget.h"
#include "QtEvents.h"

using namespace tarnlow;

namespace {

using qtevents::keyClick;
using qtevents::mouseClick;
using qtevents::waitUntil;

// The real preferences controller over the simulated platform, with the Qt window.
struct PreferencesView : ::testing::Test {
    // The order of the members matters: platform and defaults are built from sim, bindings from
    // defaults, and the controller from these, so it comes last.
    sim::SimPlatform sim;
    QtPreferencesWindowLoader loader;
    // The services come from the simulation, but the window loader is the Qt one, so the
    // controller gets a real window.
    Platform platform{sim.accessibility, sim.platform().workspace, sim.log, sim.clock,
                      sim.settingsStorage, sim.eventManager, sim.eventTaps, sim.statusBar,
                      sim.resources, sim.loginItems, sim.application, sim.fonts,
                      sim.processControl, loader, sim.aboutPanel, sim.platform().programAddress};
    UserDefaults defaults{sim.settingsStorage};
    DefaultsController bindings{defaults};
    std::unique_ptr<PreferencesWindowController> controller;

    void SetUp() override {
        // Creating the controller already fills the controls from the settings, so the defaults
        // have to be there first.
        defaults.registerDefaults(preferenceDefaults());
        bindings.setInitialValues(preferenceDefaults());
        controller = PreferencesWindowController::create(platform, defaults, bindings);
        ASSERT_TRUE(controller);
    }
    // Takes the controller down while the objects it was given still live.
    void TearDown() override { controller.reset(); }

    // The cast holds because this fixture's loader makes Qt windows.
    QtPreferencesWindow& view() { return static_cast<QtPreferencesWindow&>(controller->window()); }
    QMainWindow* window() { return view().window(); }
    // A missing child fails with its name but is still returned as null: gtest's fatal assertions
    // cannot be used in a function that returns a value. Callers that must not go on with null
    // assert it themselves.
    template <class T>
    T* child(const char* name) {
        T* w = window()->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Triggers the action without a mouse and returns when the pane switch is over, so the caller
    // can measure sizes at once.
    void clickToolbar(const char* identifier) {
        view().toolbarAction(identifier)->trigger();
        waitUntil([&] { return !view().isAnimating(); });
        QApplication::processEvents();
    }
    QRect geometry() { return window()->geometry(); }
};

}  // namespace

TEST_F(PreferencesView, LoaderKnowsOnlyItsInterfaceFile) {
    sim::SimLog log;
    // Loading needs an owner to call back; none of these handlers matters here, so they are empty.
    struct : PreferencesWindowOwner {
        void changePreferencePane(const ToolbarItem&) override {}
        void windowWillClose() override {}
        void startAtLogin() override {}
        void resetButton() override {}
        void quitWickerly() override {}
        void fadeOutWindow() override {}
        void mouseButtonChanged() override {}
        void openFacebookWebpage() override {}
        void openTwitterWebpage() override {}
        void openDrossmereWebpage() override {}
    } owner;
    EXPECT_EQ(loader.loadWindow("Other", owner, bindings, controller->mouseButtonIdentifier()), nullptr);
}

TEST_F(PreferencesView, ToolbarHasThreeTaggedPanesAndOpeningShowsTheTriggerPane) {
    auto items = view().toolbarItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].tag, 100);
    EXPECT_EQ(items[1].tag, 200);
    EXPECT_EQ(items[2].tag, 400);
    for (const auto& item : items) EXPECT_FALSE(item.label.empty());

    // Leaves another pane showing, so that opening has to switch to the trigger pane by itself.
    clickToolbar("actionAbout");
    controller->displayWindow();
    QApplication::processEvents();
    EXPECT_TRUE(view().isVisible());
    EXPECT_EQ(view().shownPane(), PreferencesPane::HotKey);
    EXPECT_EQ(view().selectedToolbarItem(), items[1].identifier);
    // The window fits the pane: its content view is the pane's height.
    EXPECT_EQ(view().contentViewFrame().height, view().paneFrame(PreferencesPane::HotKey).height);
    EXPECT_EQ(view().paneWidget(PreferencesPane::HotKey)->width(), window()->centralWidget()->width());
}

TEST_F(PreferencesView, PaneSwitchAnimatesAndKeepsTheTopEdgeAndWidth) {
    controller->displayWindow();
    QApplication::processEvents();
    const QRect start = geometry();
    const double triggerHeight = view().paneFrame(PreferencesPane::HotKey).height;
    const double generalHeight = view().paneFrame(PreferencesPane::GeneralOptions).height;
    const double aboutHeight = view().paneFrame(PreferencesPane::About).height;
    // With equal heights the switch would not change the window's size, and the height checks
    // below would prove nothing.
    ASSERT_NE(triggerHeight, generalHeight);

    // A click on the toolbar's button.
    QWidget* button = window()->findChild<QToolBar*>("toolbar")->widgetForAction(view().toolbarAction("actionGeneral"));
    ASSERT_TRUE(button);
    // Goes through the toolbar's button, unlike clickToolbar, to show that the button is wired to
    // the action.
    mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view().isAnimating());
    EXPECT_EQ(window()->windowTitle(), "Tarnlow Preferences");
    waitUntil([&] { return !view().isAnimating(); });
    QApplication::processEvents();
    EXPECT_EQ(geometry().top(), start.top());
    EXPECT_EQ(geometry().width(), start.width());
    // Only the height may change, by the difference of the panes: going from a pane of 300 to one
    // of 420 would make the window 120 taller.
    EXPECT_EQ(geometry().height(), start.height() + (generalHeight - triggerHeight));
    EXPECT_EQ(view().contentViewFrame().height, generalHeight);
    EXPECT_EQ(view().shownPane(), PreferencesPane::GeneralOptions);
    // In the window logic's coordinates the bottom edge moved by the difference.
    Rect f = view().frame();
    // With y counted upwards from the bottom, y plus height is the top edge; equal sums mean that
    // it did not move.
    EXPECT_EQ(f.y + f.height, QtPreferencesWindow::fromQtRect(start).y + start.height());

    // Two switches in a row, the second while the first still animates, end at the last pane.
    view().toolbarAction("actionAbout")->trigger();
    // No events are processed between the two triggers, so the second finds the first switch
    // unfinished.
    view().toolbarAction("actionHotKey")->trigger();
    waitUntil([&] { return !view().isAnimating(); });
    QApplication::processEvents();
    // The trigger pane was the first one shown, so the geometry must be exactly the first again; a
    // target computed from a half-way size would show here.
    EXPECT_EQ(geometry(), start);
    EXPECT_EQ(view().shownPane(), PreferencesPane::HotKey);
    (void)aboutHeight;

    clickToolbar("actionAbout");
    EXPECT_EQ(geometry().height(), start.height() + (aboutHeight - triggerHeight));
    EXPECT_EQ(geometry().top(), start.top());
}

TEST(PreferencesFrames, BottomLeftFramesConvertBothWays) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    Rect f{100, 50, 520, 300};
    QRect q = QtPreferencesWindow::toQtRect(f);
    // QRect::bottom() is the last row inside, hence the + 1. On a screen of 1080 rows from 0 that
    // gives 1080, and 1080 - 350 = 730 is the top of a frame whose upper edge is 50 + 300 above
    // the bottom.
    EXPECT_EQ(q, QRect(100, screen.bottom() + 1 - 350, 520, 300));
    EXPECT_EQ(QtPreferencesWindow::fromQtRect(q), f);
}

TEST_F(PreferencesView, EveryOptionHasABoundControlThatActsAtOnce) {
    const std::vector<std::pair<const char*, const char*>> checkBoxes = {
        {"enableHotkeyCheckBox", HKEnableHotKeyKey},
        {"foldAlternateCheckBox", HKFoldAlternateKey},
        {"showKeyEquivalentsCheckBox", HKShowKeyEquivalentsKey},
        {"showStatusBarIconCheckBox", HKShowStatusBarIconKey},
        {"showTarnlowMenuCheckBox", HKShowTarnlowMenuKey},
        {"enableMouseButtonCheckBox", HKEnableMouseButtonKey},
        {"typeToSearchCheckBox", HKTypeToSearchKey},
    };
    std::vector<std::string> heard;
    for (const auto& [name, key] : checkBoxes)
        bindings.addObserver(std::string("values.") + key, [&](const std::string& p) { heard.push_back(p); });
    controller->displayWindow();
    clickToolbar("actionGeneral");
    for (const auto& [name, key] : checkBoxes) {
        SCOPED_TRACE(name);
        auto* box = window()->findChild<QCheckBox*>(name);
        ASSERT_TRUE(box);
        // The widget carries the key path it is bound to as a property, here "values." and the
        // key.
        EXPECT_EQ(box->property(DefaultsBindings::kProperty).toString(), QString("values.") + key);
        // Works from whatever the default is, so the same steps serve boxes that start ticked and
        // boxes that start clear.
        const bool before = defaults.boolForKey(key);
        EXPECT_EQ(box->isChecked(), before);
        // Drops the notices of earlier steps, so the list shows what this one click causes.
        heard.clear();
        box->click();
        EXPECT_EQ(defaults.boolForKey(key), !before);
        // Exactly one notice: the control must not write its value a second time when it hears of
        // its own change.
        EXPECT_EQ(heard, std::vector<std::string>{std::string("values.") + key});
        // A change made elsewhere shows in the control.
        bindings.setValueForKeyPath(std::string("values.") + key, before);
        EXPECT_EQ(box->isChecked(), before);
    }
}

TEST_F(PreferencesView, FontSizeOffersSystemSizeAndElevenAndFollowsTheSetting) {
    auto* box = child<QComboBox>("fontSizeComboBox");
    ASSERT_TRUE(box);
    // The items carry the size as data, so the checks do not depend on the wording; 0 is the data
    // of "System size".
    EXPECT_EQ(box->currentData().toLongLong(), 11);
    EXPECT_GE(box->findData(QVariant::fromValue<qlonglong>(0)), 0);
    EXPECT_EQ(box->itemText(box->findData(QVariant::fromValue<qlonglong>(0))), "System size");
    int system = box->findData(QVariant::fromValue<qlonglong>(0));
    box->setCurrentIndex(system);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is sent by
    // hand.
    emit box->activated(system);
    EXPECT_EQ(defaults.integerForKey(HKFontSizeSmallKey), 0);
    // The type counts too: the size is stored as an integer, not as text or a floating-point
    // number.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(*defaults.objectForKey(HKFontSizeSmallKey)));
    // A size the list does not offer, set elsewhere, is shown all the same.
    bindings.setValueForKeyPath("values.FontSizeSmall", std::int64_t{15});
    EXPECT_EQ(box->currentData().toLongLong(), 15);
    EXPECT_EQ(box->currentText(), "15 pt");
}

TEST_F(PreferencesView, ResetShowsTheDefaultsInEveryControl) {
    // Without access the window would open with the accessibility alert on it.
    sim.accessibility.setAccessEnabled(true);
    controller->displayWindow();
    clickToolbar("actionGeneral");
    // Three boxes are moved off their defaults; the last one also enters the program in the login
    // items.
    child<QCheckBox>("foldAlternateCheckBox")->click();
    child<QCheckBox>("showStatusBarIconCheckBox")->click();
    child<QCheckBox>("launchCheckBox")->click();
    EXPECT_TRUE(defaults.boolForKey(HKLaunchOnLoginKey));
    EXPECT_EQ(sim.loginItems.programs(), std::vector<std::string>{sim::SimPlatform::kProgramAddress});
    clickToolbar("actionHotKey");
    // The tap sees button 7 and the middle click on the field takes it. The text shows the number
    // plus five, so 12.
    sim.eventTaps.pressButton(7);
    mouseClick(view().mouseButtonWidget(), Qt::MiddleButton);
    ASSERT_EQ(controller->mouseButtonIdentifier().displayText(), "Button Number: 12");
    child<QPushButton>("resetButton")->click();
    EXPECT_EQ(controller->mouseButtonIdentifier().displayText(), "Button Number: 2");
    // The description for screen readers has to follow the reset as well as the text.
    EXPECT_EQ(view().mouseButtonWidget()->accessibleDescription(), "Button Number: 2");
    EXPECT_TRUE(child<QCheckBox>("foldAlternateCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("showStatusBarIconCheckBox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("launchCheckBox")->isChecked());
    EXPECT_FALSE(defaults.boolForKey(HKLaunchOnLoginKey));
    // Reset takes the login item back too, not just the setting.
    EXPECT_TRUE(sim.loginItems.programs().empty());
    EXPECT_EQ(view().recorderWidget()->fieldText(), "Alt+Z");
}

TEST_F(PreferencesView, RecorderRecordsShowsClearsAndCallsBack) {
    controller->displayWindow();
    QApplication::processEvents();
    ShortcutRecorderWidget* recorder = view().recorderWidget();
    // Loading the window shows the stored Alt+Z (Option, key code 6).
    EXPECT_EQ(recorder->displayText(), "Alt+Z");
    EXPECT_EQ(defaults.stringForKey(HKTriggerKey), "Alt+Z");

    // Clicking the field is what starts a recording; the keys after it are then read as a
    // shortcut.
    mouseClick(recorder->field(), Qt::LeftButton);
    EXPECT_TRUE(recorder->isRecording());
    keyClick(recorder, Qt::Key_Control);  // a modifier alone keeps waiting
    EXPECT_TRUE(recorder->isRecording());
    keyClick(recorder, Qt::Key_M);  // a plain key is refused
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(recorder->refusal().isEmpty());
    // Held with modifiers, the M that was just refused is accepted and ends the recording.
    keyClick(recorder, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_FALSE(recorder->isRecording());
    // Qt's Control counts as kCommand and its Meta as kControl, so these three modifiers give the
    // three flags; 0x2E is the code of M.
    const KeyCombo expected{modifier::kCommand | modifier::kShift | modifier::kControl, 0x2E};
    EXPECT_EQ(recorder->combination(), expected);
    EXPECT_EQ(recorder->displayText(), "Super+Ctrl+Shift+M");
    EXPECT_EQ(recorder->fieldText(), "Super+Ctrl+Shift+M");
    // The combination is kept under three keys, as flags, key code and text, and these have to
    // agree.
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKTriggerModifiersKey), expected.flags);
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKTriggerCharacterKey), 0x2Eu);
    EXPECT_EQ(defaults.stringForKey(HKTriggerKey), "Super+Ctrl+Shift+M");

    // Escape while recording leaves the combination as it was.
    mouseClick(recorder->field(), Qt::LeftButton);
    // The recorder takes this Escape as "cancel", not as a key to record.
    keyClick(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->combination(), expected);

    // The clear button stores the empty combination.
    recorder->clearButton()->click();
    EXPECT_TRUE(recorder->combination().isEmpty());
    EXPECT_FALSE(recorder->displayText());
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKTriggerModifiersKey), 0u);
    // All bits set is -1 read as unsigned, the same number virtualKeyCode gives where there is no
    // key.
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKTriggerCharacterKey), ~std::uint64_t{0});
    // The text is removed from the storage, not replaced by an empty string.
    EXPECT_FALSE(defaults.hasStoredValue(HKTriggerKey));
    EXPECT_FALSE(recorder->clearButton()->isEnabled());
    // Showing the window again shows the empty combination.
    controller->displayWindow();
    // The cleared state is itself stored, so the default Alt+Z must not come back.
    EXPECT_TRUE(recorder->combination().isEmpty());
}

TEST_F(PreferencesView, RecorderAsksTheValidationCallBackBeforeAccepting) {
    ShortcutRecorderWidget* recorder = view().recorderWidget();
    std::vector<std::pair<std::int64_t, std::uint64_t>> asked;
    bool taken = true;
    // Returning true means that the combination is taken and so refused; the text written to
    // reason is then shown as the refusal. The pointer is checked before it is written to.
    recorder->setValidationCallback([&](ShortcutRecorder&, std::int64_t code, std::uint64_t flags, std::string* reason) {
        asked.emplace_back(code, flags);
        if (taken && reason) *reason = "Used by the desktop";
        return taken;
    });
    int changes = 0;
    recorder->setChangeCallback([&](ShortcutRecorder&, const KeyCombo&) { ++changes; });
    recorder->startRecording();
    keyClick(recorder, Qt::Key_F5);  // function keys need no modifier
    // 0x60 is the code of F5, asked about with no flags.
    EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{0x60, 0}}));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->refusal(), "Used by the desktop");
    // A refused combination changes nothing, so the change callback stays silent and the recording
    // goes on.
    EXPECT_EQ(changes, 0);
    taken = false;
    // The recording was not ended by the refusal, so the next key can be tried without starting
    // again.
    keyClick(recorder, Qt::Key_F5, Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(recorder->displayText(), "Alt+F5");
    // The program setting the value calls back too.
    recorder->setValue(RecorderValue{6, modifier::kOption | 0x1});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(recorder->combination(), (KeyCombo{modifier::kOption, 6}));
    // Modifiers without a key code make no shortcut, so the value counts as empty; the change is
    // still reported.
    recorder->setValue(RecorderValue{std::nullopt, modifier::kOption});
    EXPECT_TRUE(recorder->combination().isEmpty());
    EXPECT_EQ(changes, 3);
}

TEST(ShortcutRecorderKeys, QtKeysAndKeysymsMapToVirtualKeyCodes) {
    // One key press and the code it should give. A keysym of 0 means that none is known, so the Qt
    // key decides; a code of -1 means that the key cannot be the main key of a shortcut.
    struct Case {
        int key;
        std::uint32_t keysym;
        Qt::KeyboardModifiers modifiers;
        std::int64_t code;
    };
    // Z and the exclamation mark are tried with and without a keysym and must give the same code.
    // Shift+1 arrives from Qt as Key_Exclam yet has to lead to the key of 1, 0x12. The keypad's 5
    // has a code of its own, 0x57, and modifier keys give -1.
    const std::vector<Case> cases = {
        {Qt::Key_Z, 0, Qt::AltModifier, 0x06},
        {Qt::Key_Z, 'z', Qt::NoModifier, 0x06},
        {Qt::Key_Exclam, 0, Qt::ShiftModifier, 0x12},      // Shift+1
        {Qt::Key_Exclam, '!', Qt::ShiftModifier, 0x12},    // the shifted keysym
        {Qt::Key_Space, ' ', Qt::NoModifier, 0x31},
        {Qt::Key_F1, 0, Qt::NoModifier, 0x7A},
        {Qt::Key_F12, 0xffc9, Qt::NoModifier, 0x6F},
        {Qt::Key_Left, 0, Qt::NoModifier, 0x7B},
        {Qt::Key_Backspace, 0, Qt::NoModifier, 0x33},
        {Qt::Key_Delete, 0, Qt::NoModifier, 0x75},
        {Qt::Key_5, 0, Qt::KeypadModifier, 0x57},
        {Qt::Key_Control, 0xffe3, Qt::ControlModifier, -1},
        {Qt::Key_Super_L, 0xffeb, Qt::MetaModifier, -1},
        {Qt::Key_unknown, 0, Qt::NoModifier, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutRecorderWidget::virtualKeyCode(c.key, c.keysym, c.modifiers), c.code) << c.key;
    // Control and Meta look crossed, but this is Qt's convention on macOS, where its
    // ControlModifier is the Command key and its MetaModifier the Control key.
    EXPECT_EQ(ShortcutRecorderWidget::nativeFlags(Qt::ControlModifier), modifier::kCommand);
    EXPECT_EQ(ShortcutRecorderWidget::nativeFlags(Qt::MetaModifier), modifier::kControl);
    EXPECT_EQ(ShortcutRecorderWidget::nativeFlags(Qt::AltModifier), modifier::kOption);
    EXPECT_EQ(ShortcutRecorderWidget::nativeFlags(Qt::ShiftModifier), modifier::kShift);
}

// What the recorder shows for a pressed combination is what Qt writes for it, with Qt's "Meta"
// under the name this desktop gives the key, Super.
TEST(ShortcutRecorderKeys, DisplayTextIsQtsNativeTextForEveryKeyOfTheTable) {
    const std::vector<int> keys = {
        Qt::Key_A, Qt::Key_Z, Qt::Key_M, Qt::Key_1, Qt::Key_0, Qt::Key_Minus, Qt::Key_Equal,
        Qt::Key_BracketLeft, Qt::Key_Backslash, Qt::Key_Semicolon, Qt::Key_Apostrophe,
        Qt::Key_Comma, Qt::Key_Period, Qt::Key_Slash, Qt::Key_QuoteLeft, Qt::Key_Return,
        Qt::Key_Tab, Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Clear,
        Qt::Key_Help, Qt::Key_Home, Qt::Key_PageUp, Qt::Key_Delete, Qt::Key_End,
        Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_F1,
        Qt::Key_F12, Qt::Key_F13, Qt::Key_F20};
    // Single modifiers and combined ones, the last set with all four, so that the order in which
    // they are written is checked too.
    const std::vector<Qt::KeyboardModifiers> modifierSets = {
        Qt::AltModifier, Qt::ControlModifier | Qt::ShiftModifier, Qt::MetaModifier,
        Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier};
    // Qt writes Meta first if it is held, so looking at the start is enough. Four characters are
    // replaced and the plus sign stays: "Meta+Z" becomes "Super+Z".
    auto desktopText = [](QKeyCombination combination) {
        QString text = QKeySequence(combination).toString(QKeySequence::NativeText);
        if (text.startsWith(QStringLiteral("Meta+"))) text.replace(0, 4, QStringLiteral("Super"));
        return text.toStdString();
    };
    for (Qt::KeyboardModifiers mods : modifierSets) {
        for (int key : keys) {
            // No keysym is given, so the code comes from the Qt key alone.
            const auto code = ShortcutRecorderWidget::virtualKeyCode(key, 0, mods);
            // A negative code would mean that the key has no entry, and the text comparison would
            // then say nothing.
            ASSERT_GE(code, 0) << key;
            const KeyCombo combination{ShortcutRecorderWidget::nativeFlags(mods), code};
            EXPECT_EQ(shortcutDisplayText(combination), desktopText(QKeyCombination(mods, Qt::Key(key))));
        }
        // The keypad's digits need a round of their own: they have other codes than the digit row,
        // and Qt marks them in its text.
        for (int digit = Qt::Key_0; digit <= Qt::Key_9; ++digit) {
            const auto code = ShortcutRecorderWidget::virtualKeyCode(digit, 0, mods | Qt::KeypadModifier);
            EXPECT_EQ(shortcutDisplayText({ShortcutRecorderWidget::nativeFlags(mods), code}),
                      desktopText(QKeyCombination(mods | Qt::KeypadModifier, Qt::Key(digit))));
        }
    }
}

TEST_F(PreferencesView, MouseButtonFieldShowsTheNumberAndForwardsOtherButtons) {
    // Set after the controller was made, so the field shows 4 only if the window reads the setting
    // again when it is displayed.
    defaults.setObject(HKMouseButtonKey, std::uint64_t{4});
    controller->displayWindow();
    clickToolbar("actionHotKey");
    MouseButtonWidget* field = view().mouseButtonWidget();
    ASSERT_EQ(field->identifier(), &controller->mouseButtonIdentifier());
    // The stored 4 is shown plus five, as 9.
    EXPECT_EQ(controller->mouseButtonIdentifier().displayText(), "Button Number: 9");
    EXPECT_EQ(field->textRect(), QRect(32, 10, field->width() + 32, field->height() - 10));

    // The capture tap saw a press of button 3; a middle-button click on the field takes it.
    ASSERT_TRUE(controller->mouseButtonIdentifier().hasCaptureTap());
    // The press reaches the tap first and waits there until a click on the field takes it.
    sim.eventTaps.pressButton(3);
    // Left and right clicks must leave both the setting and the waiting press alone, so 4 is still
    // stored after them.
    mouseClick(field, Qt::LeftButton);
    mouseClick(field, Qt::RightButton);
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKMouseButtonKey), 4u);
    mouseClick(field, Qt::MiddleButton);
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKMouseButtonKey), 3u);
    EXPECT_EQ(controller->mouseButtonIdentifier().displayText(), "Button Number: 8");
    // Where no tap saw it, the click on the field tells the button itself.
    mouseClick(field, Qt::MiddleButton);
    // The press of button 3 has been used up, so Qt's own button is translated: the middle button
    // is 2 and the forward button 4.
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKMouseButtonKey), 2u);
    mouseClick(field, Qt::ForwardButton);
    EXPECT_EQ(defaults.unsignedIntegerForKey(HKMouseButtonKey), 4u);

    // The focus ring only while the field has the focus.
    window()->activateWindow();
    field->setFocus();
    field->repaint();
    // Compared with hasFocus, not with true, because the test platform may not make the window
    // active.
    EXPECT_EQ(field->drewFocusRing(), field->hasFocus());
    view().recorderWidget()->setFocus();
    field->repaint();
    EXPECT_FALSE(field->drewFocusRing());

    // Closing the window releases the capture tap.
    child<QPushButton>("closeButton2")->click();
    EXPECT_FALSE(view().isVisible());
    // Hiding the window is not enough: a tap left behind would go on watching the mouse.
    EXPECT_FALSE(controller->mouseButtonIdentifier().hasCaptureTap());
}

TEST_F(PreferencesView, EscapeClosesTheWindowButNotWhileTheShortcutFieldRecords) {
    controller->displayWindow();
    window()->activateWindow();
    // Shortcuts of a window work only while it is active, so this is waited for before keys are
    // sent.
    qtevents::waitUntil([&] { return QApplication::activeWindow() == window(); });
    ShortcutRecorderWidget* recorder = view().recorderWidget();
    recorder->startRecording();
    // QTest offers a key to shortcuts before the widget handles it, so the recorder has to claim
    // this Escape or the window would close.
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(view().isVisible());
    // With no recording under way, the same key belongs to the window.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(view().isVisible());
    EXPECT_FALSE(controller->mouseButtonIdentifier().hasCaptureTap());
}

TEST_F(PreferencesView, GeneralPaneLeavesOutMenusThisDesktopLacksAndKeepsTheirSettings) {
    // Differs from the default, so the reset at the end has something to put back.
    defaults.setBool(HKShowAppleMenuKey, false);
    controller->displayWindow();
    clickToolbar("actionGeneral");
    // Looks through all widgets of the window, not by name, so a control bound to one of these
    // keys is found whatever it is called.
    for (const char* key : {HKShowAppleMenuKey, HKShowApplicationMenuKey})
        for (QWidget* control : window()->findChildren<QWidget*>())
            EXPECT_NE(control->property(DefaultsBindings::kProperty).toString(), QString("values.") + key)
                << control->objectName().toStdString();
    child<QPushButton>("resetButton")->click();
    EXPECT_TRUE(defaults.boolForKey(HKShowAppleMenuKey));  // still a setting, reset with the rest
    EXPECT_FALSE(child<QCheckBox>("foldAlternateCheckBox")->toolTip().contains("Apple"));
}

TEST_F(PreferencesView, ARefusedShortcutIsNotedBelowTheRecorder) {
    controller->displayWindow();
    auto* note = child<QLabel>("hotKeyProblemLabel");
    ASSERT_TRUE(note);
    // The label exists from the start and is hidden, so showing a problem later needs no new
    // widget.
    EXPECT_FALSE(note->isVisible());
    view().setHotKeyProblem("Another program holds Alt+Z: choose another shortcut.");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Another program holds Alt+Z: choose another shortcut.");
    EXPECT_EQ(note->parentWidget(), view().paneWidget(PreferencesPane::HotKey));
    // No value means that there is no problem, which hides the note again.
    view().setHotKeyProblem(std::nullopt);
    EXPECT_FALSE(note->isVisible());
}

TEST_F(PreferencesView, WithoutAMouseButtonServiceTheOptionsSayWhyAndCannotChange) {
    // Turned on beforehand, so that a box which is merely disabled can be told from one that was
    // also unticked.
    defaults.setObject(HKEnableMouseButtonKey, true);
    controller->displayWindow();
    auto* note = child<QLabel>("mouseButtonProblemLabel");
    auto* box = child<QCheckBox>("enableMouseButtonCheckBox");
    ASSERT_TRUE(note && box);
    EXPECT_FALSE(note->isVisible());
    view().setMouseButtonProblem("This desktop lets no program watch a mouse button.");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "This desktop lets no program watch a mouse button.");
    // The box and the button field are both locked, as neither could take effect.
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(view().mouseButtonWidget()->isEnabled());
    // The stored setting is kept.
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(defaults.boolForKey(HKEnableMouseButtonKey));
    // Once the problem is withdrawn, the options can be used again.
    view().setMouseButtonProblem(std::nullopt);
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(box->isEnabled());
}

TEST_F(PreferencesView, MouseButtonFieldShowsItsWholeTextMirroredRightToLeft) {
    controller->displayWindow();
    clickToolbar("actionHotKey");
    MouseButtonWidget* field = view().mouseButtonWidget();
    // The first and last columns the text inks.
    auto inked = [&] {
        const QImage drawn = field->grab().toImage();
        // The bottom left pixel is taken as background; a pixel of another colour counts as ink.
        const QColor background = drawn.pixelColor(0, drawn.height() - 1);
        // The bounds start crossed, so a field with nothing drawn returns first greater than last
        // and fails the check on the text below.
        int first = drawn.width(), last = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y) != background) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::make_pair(first, last);
    };
    const auto [left, right] = inked();
    ASSERT_LT(left, right) << "the text is drawn";
    // As a Hebrew session sets it for the whole program.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    const auto [mirroredLeft, mirroredRight] = inked();
    // The direction holds for the whole program, so it is put back before the checks and later
    // tests start from left to right.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(mirroredRight - mirroredLeft, right - left) << "none of the text is cut off";
    // Measures the gap at the right edge. In a field 200 wide with text from column 32, the
    // mirrored text should end near column 167, as 200 - 1 - 167 = 32; three pixels are allowed
    // for glyph edges.
    EXPECT_NEAR(field->width() - 1 - mirroredRight, left, 3) << "as clear of the right edge as of the left";
}

// The texts that the window draws or colours itself, over a dark palette: light on dark.
TEST_F(PreferencesView, TextsOfItsOwnTakeThePalettesColours) {
    // Set on the window, so its children inherit it. Window is 0x30 and text 0xee in each channel,
    // far enough apart to tell text from ground by lightness alone.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    window()->setPalette(dark);
    controller->displayWindow();
    view().setHotKeyProblem("Another program holds Alt+Z: choose another shortcut.");
    QApplication::processEvents();
    EXPECT_GT(child<QLabel>("hotKeyProblemLabel")->palette().color(QPalette::WindowText).lightness(), 128);

    MouseButtonWidget* field = view().mouseButtonWidget();
    // Makes sure that there is room for text to be drawn before the pixels are measured.
    field->resize(std::max(field->width(), 240), std::max(field->height(), 40));
    const QImage drawn = field->grab().toImage();
    int lightest = 0, darkest = 255;
    // Columns before 32, where the text starts, are left out of the measurement.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 32; x < drawn.width(); ++x) {
            const int l = drawn.pixelColor(x, y).lightness();
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    // The text colour 0xee is 238, so 200 leaves room for softened glyph edges.
    EXPECT_GT(lightest, 200) << "the text is drawn light";
    // The window's 0x30 is 48; pixels may be at most 8 darker, so 40 is the limit.
    EXPECT_GE(darkest, 0x30 - 8) << "nothing darker than the window";
}

TEST_F(PreferencesView, SettingsFoundDamagedAreToldAtTheTopOfTheFirstShowingWithRoomForThem) {
    // Set when the window is already loaded but not yet shown, so the notice has to be made at the
    // first showing.
    sim.settingsStorage.damagedCopy = "/tmp/settings.conf.damaged-20261219-061500";
    // Measured before the note exists, to compare the pane with and without it.
    const double designed = view().paneFrame(PreferencesPane::HotKey).height;
    controller->displayWindow();
    QApplication::processEvents();
    auto* note = child<QLabel>("settingsNoticeLabel");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QString::fromStdString(sim.settingsStorage.damagedCopy)));
    EXPECT_EQ(note->parentWidget(), view().paneWidget(PreferencesPane::HotKey));
    // Everything the pane held keeps its room below the note.
    EXPECT_GT(view().paneFrame(PreferencesPane::HotKey).height, designed);
    QWidget* reset = child<QPushButton>("resetButton");
    // The reset button stands for the pane's own controls: it has to begin below the note's last
    // row.
    EXPECT_GE(reset->geometry().top(), note->geometry().bottom());
    // Ends the first showing; the second one must come without the note and with the pane at its
    // first height.
    controller->fadeOutWindow();
    controller->displayWindow();
    QApplication::processEvents();
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(view().paneFrame(PreferencesPane::HotKey).height, designed);
}

TEST_F(PreferencesView, AccessibilityAlertIsASheetWhoseButtonsEndTheProgram) {
    // Tries both buttons, 1 with the reject role and 0 with the accept role, each on a freshly
    // opened alert.
    for (int button : {1, 0}) {
        SCOPED_TRACE(button);
        sim.accessibility.setAccessEnabled(false);
        // Set back in each round, so that each button has to ask for the end of the program
        // itself.
        sim.application.terminateRequests = 0;
        controller->displayWindow();
        QApplication::processEvents();
        QMessageBox* alert = view().alert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        // Window-modal with the window as parent is what makes it a sheet: it blocks this window
        // and not the whole program.
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), window());
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        EXPECT_TRUE(alert->text().startsWith("Tarnlow requires"));
        // Showing the window again does not stack a second alert.
        controller->displayWindow();
        EXPECT_EQ(window()->findChildren<QMessageBox*>().size(), 1);
        QList<QAbstractButton*> buttons = alert->buttons();
        ASSERT_EQ(buttons.size(), 2);
        QAbstractButton* chosen = nullptr;
        // The button is found by its role, because the order of the buttons depends on the
        // desktop's style.
        for (QAbstractButton* b : buttons)
            if (alert->buttonRole(b) == (button == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole)) chosen = b;
        ASSERT_TRUE(chosen);
        chosen->click();
        QApplication::processEvents();
        EXPECT_GE(sim.application.terminateRequests, 1);
        // The alert may go away after the click has returned, and the next round needs it gone to
        // get a new one.
        waitUntil([&] { return view().alert() == nullptr; });
        EXPECT_EQ(view().alert(), nullptr);
    }
    // This count is not set back between the rounds, so it is enough that one of the two buttons
    // opened the accessibility settings.
    EXPECT_GE(sim.desktopWorkspace.accessibilitySettingsRequests, 1);
}
