/*
 * Installs one language at a time and checks what the user then sees: program texts, the
 * preferences window, shortcut names and the direction of the layout. The fixture holds the
 * installed translation and takes it out again, and the windows are built after it is in place,
 * over a simulated platform. Tests that loop over languages call TearDown themselves between
 * rounds. Where the needed translation files are absent, the text tests are skipped instead of
 * failing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenu>

#include "QtEvents.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/Translation.h"
#include "platform/UserDefaults.h"
#include "platform/linux/qt/QtMenuPresenter.h"
#include "platform/linux/qt/QtResources.h"
#include "platform/linux/qt/QtTranslation.h"
#include "platform/sim/SimPlatform.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ShortcutDisplayText.h"
#include "preferences/views/QtPreferencesWindow.h"
#include "preferences/views/QtPreferencesWindowLoader.h"
#include "preferences/views/ShortcutRecorderWidget.h"
#include "settings/SettingsKeys.h"

using namespace tarnlow;

namespace {

// The folders a build's program searches: the build's own translations among them.
std::vector<std::string> buildFolders() {
    // The program path does not exist, so a folder worked out from it holds no files that could
    // stand in for the build's own.
    return lnx::QtResources("/nonexistent/bin/tarnlow").searchFolders();
}

// Looks for Qt's own catalogue, not the program's: "de" gives qtbase_de.qm in Qt's translations
// folder.
bool hasQtTranslation(const char* language) {
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                             QStringLiteral("/qtbase_%1.qm").arg(QLatin1String(language)));
}

// A build without Qt's Linguist tools has none: it speaks English only.
bool builtWithTranslations() {
    // The German file stands for all languages here: one found in any folder is enough.
    for (const auto& folder : buildFolders())
        if (QFileInfo::exists(QString::fromStdString(folder) + QStringLiteral("/translations/tarnlow_de.qm")))
            return true;
    return false;
}

// One language installed for the test's length, as the program installs it at start.
struct InLanguage : ::testing::Test {
    // Owned here while setTranslator is given a bare pointer, so it has to live until that pointer
    // is cleared.
    std::unique_ptr<lnx::QtTranslation> translation;

    void use(const char* locale) {
        translation = std::make_unique<lnx::QtTranslation>(buildFolders(), QLocale(QString::fromLatin1(locale)));
        setTranslator(translation.get());
        translation->install();
    }
    // The pointer is cleared before the object it points to is destroyed. The layout direction
    // belongs to the application, which outlives the test, so it is put back by hand. Running this
    // twice does no harm, which matters because the looping tests call it and the test framework
    // does so again at the end.
    void TearDown() override {
        setTranslator(nullptr);
        translation.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
};

// The real preferences window over the simulated platform.
struct Preferences {
    // The order of the members counts: the platform is built from the simulator and the loader,
    // and the controller from everything above it. Destruction runs the other way, so the
    // controller goes first.
    sim::SimPlatform sim;
    QtPreferencesWindowLoader loader;
    Platform platform{sim.accessibility, sim.platform().workspace, sim.log, sim.clock,
                      sim.settingsStorage, sim.eventManager, sim.eventTaps, sim.statusBar,
                      sim.resources, sim.loginItems, sim.application, sim.fonts,
                      sim.processControl, loader, sim.aboutPanel, sim.platform().programAddress};
    UserDefaults defaults{sim.settingsStorage};
    DefaultsController bindings{defaults};
    std::unique_ptr<PreferencesWindowController> controller;

    // The default values are registered before the controller is created, so that they are in
    // place when it first reads a setting.
    Preferences() {
        defaults.registerDefaults(preferenceDefaults());
        bindings.setInitialValues(preferenceDefaults());
        controller = PreferencesWindowController::create(platform, defaults, bindings);
    }
    // The cast is unchecked. It holds because the loader given to the platform is the Qt one.
    QMainWindow* window() { return static_cast<QtPreferencesWindow&>(controller->window()).window(); }
};

}  // namespace

TEST_F(InLanguage, TextsOfTheProgramAndOfItsViewsAreTheLanguagesOwn) {
    if (!builtWithTranslations()) GTEST_SKIP() << "built without Qt's Linguist tools";
    struct Case {
        const char* locale;
        const char* quit;         // the own menu's entry
        const char* checkBox;     // a text of the .ui file
        const char* noMenus;      // a text with an argument
    };
    for (const Case& c : {Case{"de_DE", "Beenden", "Tasten&kürzel anzeigen", "Geany bietet keine Menüs"},
                          Case{"fr_FR", "Quitter", "Afficher les &raccourcis clavier",
                               "Geany ne propose aucun menu"},
                          Case{"en_US", "Quit", "Show keyboard &shortcuts", "Geany offers no menus"}}) {
        SCOPED_TRACE(c.locale);
        use(c.locale);
        // English is the language the texts are written in, so it needs no file and none may be
        // loaded; the other two must have found theirs.
        EXPECT_EQ(translation->programFile().isEmpty(), std::string(c.locale) == "en_US");
        EXPECT_EQ(translate("AppController", "Quit"), c.quit);
        // The text is looked up with its %1 still in place and the argument filled in afterwards,
        // since a text with the name already in it would match no entry.
        EXPECT_EQ(withArguments(translate("AppController", "%1 offers no menus"), {"Geany"}), c.noMenus);
        // Built after use(), so that the views take up their texts in the language just installed.
        Preferences preferences;
        ASSERT_TRUE(preferences.controller);
        auto* box = preferences.window()->findChild<QCheckBox*>(QStringLiteral("showKeyEquivalentsCheckBox"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), c.checkBox);
        TearDown();
    }
}

TEST_F(InLanguage, ShortcutsReadAsTheDesktopWritesThemInTheLanguage) {
    if (!hasQtTranslation("de")) GTEST_SKIP() << "Qt's German translation is not installed";
    use("de_DE");
    // The command flag reads as Ctrl on this desktop, which German keyboards label Strg; the
    // option flag further down reads as Alt.
    const std::uint64_t ctrlShift = modifier::kCommand | modifier::kShift;
    // The pop-up's shortcut column.
    EXPECT_EQ(lnx::QtMenuPresenter::shortcutText("o", ctrlShift).toStdString(), "Strg+Umschalt+O");
    // This character stands for a key without a printed sign, so it has to come out as the key's
    // name, Entf, and not as the character itself.
    EXPECT_EQ(lnx::QtMenuPresenter::shortcutText("\uF728", modifier::kCommand).toStdString(), "Strg+Entf");
    // The shortcut recorder, and the texts that name the recorded shortcut.
    ShortcutRecorderWidget recorder;
    RecorderValue value;
    value.keyCode = 0x1F;  // O
    value.modifierFlags = ctrlShift;
    // The recorder works from a key code where the menu works from a character, yet both must give
    // the same text for the same shortcut.
    recorder.setValue(value);
    EXPECT_EQ(recorder.fieldText().toStdString(), "Strg+Umschalt+O");
    EXPECT_EQ(shortcutDisplayText(KeyCombo{modifier::kOption, 0x33}), "Alt+Rücktaste");
    // The last plus is the key itself and those before it are separators: Strg, Zahlenblock, then
    // "+".
    EXPECT_EQ(shortcutDisplayText(KeyCombo{modifier::kCommand, 0x45}), "Strg+Zahlenblock++");
}

TEST_F(InLanguage, RightToLeftLanguagesMirrorThePopUpAndThePreferences) {
    // German is the counter-case: it runs through the same steps and nothing may be mirrored.
    for (const char* locale : {"he_IL", "ar_EG", "de_DE"}) {
        SCOPED_TRACE(locale);
        const bool rightToLeft = std::string(locale) != "de_DE";
        use(locale);
        EXPECT_EQ(translation->layoutDirection() == Qt::RightToLeft, rightToLeft);

        lnx::QtMenuPresenter presenter;
        auto model = Menu::create("Wickerly");
        model->addItem(MenuItem::create("File"));
        model->addItem(MenuItem::create("Edit"));
        // createMenu returns a bare pointer and no parent is passed, so the test takes ownership.
        std::unique_ptr<QMenu> menu(presenter.createMenu(model, nullptr, std::nullopt));
        // At the pointer, as the pop-up opens.
        QCursor::setPos(400, 300);
        // Unlike exec(), popup() returns at once, so the test has to wait for the menu to show
        // before it measures it.
        menu->popup(QPoint(400, 300));
        qtevents::waitUntil([&] { return menu->isVisible(); });
        EXPECT_EQ(menu->isRightToLeft(), rightToLeft);
        // Qt's own mirroring: the menu opens to the left of the point, the text at the right.
        if (rightToLeft) {
            // Opened at x = 400, a mirrored menu has its right edge there or further left; an
            // unmirrored one would reach beyond it.
            EXPECT_LE(menu->geometry().right(), 400);
        }
        menu->close();

        Preferences preferences;
        ASSERT_TRUE(preferences.controller);
        // The window is never shown; its direction is set as soon as it is built.
        EXPECT_EQ(preferences.window()->isRightToLeft(), rightToLeft);
        // Puts the direction back to left-to-right, so the next language does not start from this
        // one's.
        TearDown();
    }
}
