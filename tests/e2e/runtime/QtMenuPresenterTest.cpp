/*
 * Tests how the presenter turns menu models into Qt menus, and what comes back from them. The
 * first tests call its static helpers on tables of titles, keys, fonts and enabled states. The
 * fixture tests build a model whose delegate refills the submenu, open it with popup(), which
 * returns at once, and then read the resulting actions directly. Opening a menu makes the
 * presenter ask the delegate for its content; triggering an action leaves an item in the
 * presenter, which takeChosenItem() hands out. The delegate, presenter and models have to outlive
 * the Qt menus made from them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <memory>

#include "platform/Menu.h"
#include "platform/MenuDelegate.h"
#include "platform/MenuItem.h"
#include "platform/MenuTarget.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace tarnlow::lnx {
namespace {

// Encodes one code point as UTF-8, so that the key tables can name private-use characters by
// number.
std::string utf8(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

// In a QMenu text a single ampersand marks the access key and a tab starts the shortcut column, so
// a title has to lose both meanings. Ampersands are doubled without looking for pairs: "&&"
// becomes four, which Qt draws as two.
TEST(QtMenuPresenterText, TitlesAreShownLiterally) {
    const std::pair<std::string, QString> cases[] = {
        {"Save & Quit", "Save && Quit"},
        {"&&", "&&&&"},
        {"Tab\there", "Tab here"},
        {"Two\nlines", "Two lines"},
        {"", ""},
    };
    for (const auto& [title, shown] : cases)
        EXPECT_EQ(QtMenuPresenter::displayTitle(title), shown) << title;
}

TEST(QtMenuPresenterText, KeyEquivalentsInTheDesktopsNotation) {
    using namespace modifier;
    // The table fixes the mapping: kCommand shows as Ctrl, kControl as Super and kOption as Alt,
    // in the order Super, Ctrl, Alt, Shift whatever the order of the mask. A capital letter
    // implies Shift, so "S" with kCommand alone gives Ctrl+Shift+S. Function keys count up from
    // 0xF704 for F1: 0xF710 is 12 further, F13, and 0xF726 is 34 further, F35. An empty key gives
    // an empty text even with a modifier set.
    const struct {
        std::string key;
        std::uint32_t mask;
        QString shown;
    } cases[] = {
        {"s", kCommand, "Ctrl+S"},
        {"s", kCommand | kShift, "Ctrl+Shift+S"},
        {"S", kCommand, "Ctrl+Shift+S"},
        {"x", kControl, "Super+X"},
        {"k", kCommand | kShift | kOption | kControl, "Super+Ctrl+Alt+Shift+K"},
        {"w", kCommand | kOption, "Ctrl+Alt+W"},
        {",", kCommand, "Ctrl+,"},
        {utf8(0xF704), 0, "F1"},
        {utf8(0xF710), kShift, "Shift+F13"},
        {utf8(0xF702), kOption, "Alt+Left"},
        {utf8(0xF701), kCommand, "Ctrl+Down"},
        {utf8(0xF728), 0, "Del"},
        {utf8(0xF72C), 0, "PgUp"},
        {"\r", kCommand, "Ctrl+Return"},
        {"\x1b", 0, "Esc"},
        {"\x08", kCommand, "Ctrl+Backspace"},
        {" ", kControl, "Super+Space"},
        {utf8(0xF727), kCommand, "Ctrl+Ins"},
        {utf8(0xF72E), 0, "Print"},
        {utf8(0xF711), 0, "F14"},
        {utf8(0xF726), 0, "F35"},
        {"\xc3\xa9", kCommand, "Ctrl+\xc3\x89"},  // é
        {"", kCommand, ""},
        {utf8(0xF8FF), kCommand, ""},  // a private character without a name: nothing to show
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtMenuPresenter::shortcutText(c.key, c.mask), c.shown) << c.key << " " << c.mask;
}

// Records each performed action as "action:title", so one string shows both which action ran and
// which item sent it.
class Target : public MenuTarget {
public:
    void performMenuAction(const std::string& action, MenuItem& sender) override {
        performed.push_back(action + ":" + sender.title());
    }
    std::vector<std::string> performed;
};

// Fills each menu from a fresh list at every opening, as the mirror does.
class Filler : public MenuDelegate {
public:
    // Counts the call for any menu but rebuilds only "Sub"; the root keeps the items SetUp gave
    // it. The count goes up first, so the first opening yields the title "Opening 1" and a stale
    // item can be told from a fresh one.
    void menuNeedsUpdate(Menu& menu) override {
        ++updates[menu.title()];
        if (menu.title() != "Sub") return;
        menu.removeAllItems();
        auto item = MenuItem::create("Opening " + std::to_string(updates[menu.title()]), "click");
        item->setTarget(target);
        menu.addItem(item);
    }
    bool menuHasKeyEquivalent(Menu&, const KeyEvent&) override { return true; }
    // Calls per menu title. Reading a title that was never updated inserts 0, which is what the
    // check for an unopened submenu relies on.
    std::map<std::string, int> updates;
    std::shared_ptr<Target> target = std::make_shared<Target>();
};

// Builds a root menu of five entries whose indexes the tests use: 0 ticked with a shortcut, 1
// separator, 2 disabled, 3 an unticked toggle, 4 the submenu "Sub". Adding an entry before the
// last one shifts these numbers.
struct Fixture : ::testing::Test {
    void SetUp() override {
        root = Menu::create("Root");
        root->setDelegate(&filler);
        // With automatic enabling on, "Unavailable" would count as enabled, since it has both an
        // action and a target; switched off, its own setEnabled(false) decides.
        root->setAutoenablesItems(false);
        auto save = MenuItem::create("Save & Close", "click", "s");
        save->setKeyEquivalentModifierMask(modifier::kCommand | modifier::kShift);
        save->setTarget(filler.target);
        save->setState(1);
        root->addItem(save);
        root->addItem(MenuItem::separatorItem());
        auto off = MenuItem::create("Unavailable", "click");
        off->setTarget(filler.target);
        off->setEnabled(false);
        root->addItem(off);
        auto unticked = MenuItem::create("Word Wrap", "click");
        unticked->setTarget(filler.target);
        unticked->setToggle(true);
        root->addItem(unticked);
        auto sub = MenuItem::create("Sub");
        sub->setTitleFont(Font{"", 0, true});
        auto submenu = Menu::create("Sub");
        submenu->setDelegate(&filler);
        submenu->setAutoenablesItems(false);
        sub->setSubmenu(submenu);
        root->addItem(sub);
    }
    // Runs before the members are destroyed, so the Qt menus go while the presenter, the models
    // and the delegate still exist.
    void TearDown() override {
        for (QMenu* menu : open) delete menu;
    }
    // Creates the menu without a parent, so the fixture owns it through the list until TearDown.
    // popup() shows it without a nested loop, and the test can go on while it is open.
    QMenu* show(const std::shared_ptr<Menu>& model) {
        QMenu* menu = presenter.createMenu(model, nullptr, Font{"", 13, false});
        open.push_back(menu);
        menu->popup(QPoint(100, 100));
        return menu;
    }
    static QMenu* submenuOf(QMenu* menu, int index) { return menu->actions().at(index)->menu(); }

    // Declared first and so destroyed last: the menus hold a plain pointer to it as their
    // delegate.
    Filler filler;
    QtMenuPresenter presenter;
    std::shared_ptr<Menu> root;
    std::vector<QMenu*> open;
};

TEST_F(Fixture, FillsTheMenuFromTheModelWhenItOpens) {
    QMenu* menu = show(root);
    EXPECT_EQ(filler.updates["Root"], 1);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    // The part after the tab is the shortcut column; the title's own ampersand is doubled before
    // it.
    EXPECT_EQ(actions[0]->text(), "Save && Close\tCtrl+Shift+S");
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_FALSE(actions[2]->isCheckable());
    // A toggle that is off shows its box, empty.
    EXPECT_TRUE(actions[3]->isCheckable());
    EXPECT_FALSE(actions[3]->isChecked());
    EXPECT_TRUE(actions[4]->font().bold());
    // The 13 points come from the font show() passes to createMenu(), not from the model.
    EXPECT_EQ(menu->font().pointSizeF(), 13);
    // The submenu is empty until it opens itself.
    ASSERT_NE(submenuOf(menu, 4), nullptr);
    // Filling is put off until the submenu opens: it has no actions yet and its delegate has not
    // been called.
    EXPECT_TRUE(submenuOf(menu, 4)->actions().isEmpty());
    EXPECT_EQ(filler.updates["Sub"], 0);
    menu->hide();
}

TEST_F(Fixture, EverySubmenuOpeningReadsTheModelAgainWithoutPilingUp) {
    QMenu* menu = show(root);
    for (int opening = 1; opening <= 3; ++opening) {
        // Looked up anew in each round instead of being kept from the first one.
        QMenu* sub = submenuOf(menu, 4);
        sub->popup(QPoint(200, 100));
        ASSERT_EQ(sub->actions().size(), 1);
        EXPECT_EQ(sub->actions()[0]->text(), QString("Opening %1").arg(opening));
        // The font of the top menu reaches the submenus.
        EXPECT_EQ(sub->font().pointSizeF(), 13);
        // Without hiding it, the next popup() would not count as a new opening and the delegate
        // would not be asked again.
        sub->hide();
    }
    EXPECT_EQ(filler.updates["Sub"], 3);
    // Reopening the top menu replaces its submenus instead of adding to them.
    menu->hide();
    menu->popup(QPoint(100, 100));
    menu->hide();
    menu->popup(QPoint(100, 100));
    EXPECT_EQ(menu->actions().size(), 5);
    // A submenu left over from an earlier opening would not show in the number of actions, only as
    // a further child widget, so the children are counted too.
    EXPECT_EQ(menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    menu->hide();
}

// The choice has two steps: triggering the action only stores the model item, and performAction()
// on that item calls the target. Taking the item empties the store, so a second take returns
// nothing.
TEST_F(Fixture, ChoosingAnItemHandsItOverAndItsActionReachesTheTarget) {
    QMenu* menu = show(root);
    QMenu* sub = submenuOf(menu, 4);
    sub->popup(QPoint(200, 100));
    sub->actions()[0]->trigger();
    auto chosen = presenter.takeChosenItem();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->title(), "Opening 1");
    EXPECT_TRUE(chosen->performAction());
    EXPECT_EQ(filler.target->performed, std::vector<std::string>{"click:Opening 1"});
    EXPECT_FALSE(presenter.takeChosenItem());
    // An item with a submenu has no action of its own.
    menu->actions()[4]->trigger();
    EXPECT_FALSE(presenter.takeChosenItem());
    menu->hide();
}

TEST_F(Fixture, AltAloneDoesNotCloseThePopUp) {
    QMenu* menu = show(root);
    ASSERT_TRUE(menu->isVisible());
    // sendEvent() delivers at once, so the state can be read right after. The Escape that follows
    // proves that keys sent this way do reach the menu and can close it.
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent alt(type, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(menu, &alt);
    }
    EXPECT_TRUE(menu->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(menu, &escape);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(Fixture, TheQtMenusGoWithTheirPopUpAndGiveTheModelsBack) {
    // A weak pointer adds nothing to the count: above 1 while the Qt menus hold the submodel too,
    // back to 1 when only the item in the root is left.
    std::weak_ptr<Menu> submodel = root->itemAt(4)->submenu();
    QMenu* menu = show(root);
    submenuOf(menu, 4)->popup(QPoint(200, 100));
    // QPointer turns null when its object is destroyed, which shows that the submenu went with its
    // parent.
    QPointer<QMenu> sub = submenuOf(menu, 4);
    const long held = submodel.use_count();
    EXPECT_GT(held, 1);
    menu->hide();
    // Takes the menu off the fixture's list, since TearDown would otherwise delete it a second
    // time.
    open.clear();
    delete menu;
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(submodel.use_count(), 1);  // only the model's own item holds it
}

// A menu far taller than the screen at a large font size, as a long File menu at 24 points.
class LongMenuFiller : public MenuDelegate {
public:
    void menuNeedsUpdate(Menu& menu) override {
        if (menu.title() != "File") return;
        menu.removeAllItems();
        // Eighty entries at 24 points need far more height than a usual screen has. The shared
        // shortcut gives each one a second text column, which the width needed must include.
        for (int i = 0; i < 80; ++i) {
            auto item = MenuItem::create("Document Properties " + std::to_string(i) + "\u2026", "click", "p");
            item->setKeyEquivalentModifierMask(modifier::kCommand | modifier::kShift);
            menu.addItem(item);
        }
    }
    bool menuHasKeyEquivalent(Menu&, const KeyEvent&) override { return true; }
};

TEST(QtMenuPresenterLargeFont, ASubmenuTallerThanTheScreenScrollsBesideItsMenuWithItsTitlesWhole) {
    LongMenuFiller filler;
    auto root = Menu::create("Root");
    root->setAutoenablesItems(false);
    auto file = MenuItem::create("File");
    auto fileMenu = Menu::create("File");
    fileMenu->setDelegate(&filler);
    fileMenu->setAutoenablesItems(false);
    file->setSubmenu(fileMenu);
    root->addItem(file);
    root->addItem(MenuItem::create("Edit"));

    QtMenuPresenter presenter;
    // Declared after the presenter, so the menu is destroyed before it.
    std::unique_ptr<QMenu> menu(presenter.createMenu(root, nullptr, Font{"", 24, false}));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    menu->popup(screen.topLeft() + QPoint(10, 10));
    // The Right key opens the submenu of the active action, so one must be active first. This goes
    // through Qt's own placing of submenus, which a direct popup() at a chosen point would skip.
    menu->setActiveAction(menu->actions().at(0));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(menu.get(), &right);
    QMenu* sub = menu->actions().at(0)->menu();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->isVisible());

    EXPECT_TRUE(screen.contains(sub->geometry()));
    // Beside the menu it hangs from, their frames touching at most.
    EXPECT_LE(sub->geometry().intersected(menu->geometry()).width(), 2);
    // One column as wide as its widest entry needs.
    QAction* first = sub->actions().at(0);
    const QFontMetrics metrics(sub->font());
    // Only the title before the tab is measured; the entry must be wider than that for the title
    // to be drawn whole.
    EXPECT_GT(sub->actionGeometry(first).width(),
              metrics.horizontalAdvance(first->text().section(QLatin1Char('\t'), 0, 0)));
    // The last entry starts at the same left edge as the first: the menu scrolls instead of
    // breaking into further columns.
    EXPECT_EQ(sub->actionGeometry(sub->actions().at(79)).left(), sub->actionGeometry(first).left());
    menu->hide();
}

// No font, or an empty family with size 0, leaves the desktop's menu font as it is; a size or bold
// flag that is given replaces just that property.
TEST(QtMenuPresenterFonts, ModelFontsBecomeTheDesktopsMenuFont) {
    const QFont desktop = QApplication::font("QMenu");
    EXPECT_EQ(QtMenuPresenter::qtFont(std::nullopt), desktop);
    const QFont standard = QtMenuPresenter::qtFont(Font{"", 0, false});
    EXPECT_EQ(standard.pointSizeF(), desktop.pointSizeF());
    EXPECT_EQ(standard.family(), desktop.family());
    const QFont small = QtMenuPresenter::qtFont(Font{"", 9, true});
    EXPECT_EQ(small.pointSizeF(), 9);
    EXPECT_TRUE(small.bold());
}

// While the menu enables its items itself, an item needs both an action and a target, or a
// submenu, and its own flag is ignored: "Quit" is enabled in spite of setEnabled(false). With that
// switched off the flag alone decides, so the two results for "Quit" and "About" swap.
TEST(QtMenuPresenterEnabling, MenusThatEnableTheirItemsLookForActionAndTarget) {
    auto target = std::make_shared<Target>();
    auto own = Menu::create("Tarnlow");  // enables its items itself
    auto withBoth = MenuItem::create("Quit", "terminate");
    withBoth->setTarget(target);
    withBoth->setEnabled(false);
    auto noTarget = MenuItem::create("About", "about");
    auto noAction = MenuItem::create("Nothing");
    noAction->setTarget(target);
    auto withSubmenu = MenuItem::create("More");
    withSubmenu->setSubmenu(Menu::create("More"));
    for (auto& item : {withBoth, noTarget, noAction, withSubmenu}) own->addItem(item);
    EXPECT_TRUE(QtMenuPresenter::isItemEnabled(*own, *withBoth));
    EXPECT_FALSE(QtMenuPresenter::isItemEnabled(*own, *noTarget));
    EXPECT_FALSE(QtMenuPresenter::isItemEnabled(*own, *noAction));
    EXPECT_TRUE(QtMenuPresenter::isItemEnabled(*own, *withSubmenu));

    own->setAutoenablesItems(false);  // the mirror's menus show the real items' state
    EXPECT_FALSE(QtMenuPresenter::isItemEnabled(*own, *withBoth));
    EXPECT_TRUE(QtMenuPresenter::isItemEnabled(*own, *noTarget));
}

}  // namespace
}  // namespace tarnlow::lnx
