/*
 * Checks access keys in the real Qt pop-up menu: how titles are underlined, and whether a typed
 * letter chooses an entry or starts a search. The fixture builds a small menu, and its type()
 * shows it and feeds it key presses from inside the menu's own event loop. Chosen entries arrive
 * at the shared target, and the search provider counts how often a search was begun.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "QtEvents.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/MenuTarget.h"
#include "platform/PopUpSearch.h"
#include "platform/linux/qt/QtMenuPresenter.h"

using namespace tarnlow;

namespace {

struct Pressed : MenuTarget {
    std::vector<std::string> titles;
    void performMenuAction(const std::string&, MenuItem& sender) override { titles.push_back(sender.title()); }
};

// Finds nothing; what matters is whether typing reached it.
struct EmptySearch : PopUpSearch {
    std::vector<std::shared_ptr<MenuItem>> resultsFor(std::string_view) override { return {}; }
    bool takeArrivals() override { return false; }
    bool reading() const override { return false; }
    void chose(const MenuItem&, std::string_view) override {}
};

struct Searching : PopUpSearchProvider {
    int begun = 0;
    std::unique_ptr<PopUpSearch> beginSearch(const std::shared_ptr<Menu>&, const std::string&,
                                             std::function<void()>) override {
        ++begun;
        return std::make_unique<EmptySearch>();
    }
};

struct Key {
    char letter;
    bool alt;
};

// The pop-up over a menu whose entries have the application's access keys: File (f) with New
// (n) and Save As (a), "Save & Quit" without one, Print Preview (v).
struct AccessKeys : ::testing::Test {
    std::shared_ptr<Pressed> target = std::make_shared<Pressed>();
    Searching search;
    lnx::QtMenuPresenter presenter;
    std::shared_ptr<Menu> root = Menu::create("Wickerly");
    QStringList shown;  // the top menu's entries as Qt shows them

    void SetUp() override {
        auto file = entry(*root, "File", "f");
        // File only opens its submenu, so the action that entry() gives each item is taken off
        // again.
        file->setAction({});
        auto menu = Menu::create("File");
        entry(*menu, "New", "n");
        entry(*menu, "Save As", "a");
        file->setSubmenu(menu);
        entry(*root, "Save & Quit", "");
        entry(*root, "Print Preview", "v");
    }
    std::shared_ptr<MenuItem> entry(Menu& menu, const char* title, const char* key) {
        auto item = MenuItem::create(title, "press");
        item->setTarget(target);
        item->setAccessKey(key);
        menu.addItem(item);
        return item;
    }
    // Pops the menu up, types the keys into the menu open at each moment, and closes what is
    // still open. Returns the entries pressed.
    std::vector<std::string> type(const std::vector<Key>& keys, bool typeToSearch) {
        presenter.setSearchProvider(typeToSearch ? &search : nullptr);
        // popUp() returns only when the menu has closed, so the typing is queued beforehand and
        // runs while the menu is up.
        QTimer::singleShot(0, [&] {
            qtevents::waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
            for (QAction* action : QApplication::activePopupWidget()->actions()) shown << action->text();
            for (const Key& key : keys) {
                // Asked anew for each key: after a letter has opened a submenu the next one must
                // go there, and after a choice no menu may be left.
                QWidget* open = QApplication::activePopupWidget();
                if (!open) break;
                const QString text(QChar::fromLatin1(key.letter));
                // Holds for lower-case a to z only: 'v' is 21 after 'a', which gives Qt::Key_V.
                qtevents::keyClick(open, Qt::Key_A + (key.letter - 'a'), key.alt ? Qt::AltModifier : Qt::NoModifier,
                                   text);
                // A key that opens or closes nothing leaves the same menu active, so the wait has
                // a limit.
                qtevents::waitUntil([open] { return QApplication::activePopupWidget() != open; }, 200);
            }
            // Without this, a key that chose nothing would leave the menu open and popUp()
            // waiting.
            presenter.close();
        });
        presenter.popUp(root, QPoint(100, 100));
        // Empties the list as well, so the next call starts with no entries from this one.
        return std::exchange(target->titles, {});
    }
};

}  // namespace

TEST_F(AccessKeys, ShowUnderlinedWhereTheApplicationHasThem) {
    type({}, false);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("&File"), QStringLiteral("Save && Quit"),
                                  QStringLiteral("Print Pre&view")}));
    // A word that begins with the key rather than its first place; either case.
    EXPECT_EQ(lnx::QtMenuPresenter::displayTitle("Save As", "a"), QStringLiteral("Save &As"));
    // No word begins with "a", so the first place in the title is marked.
    EXPECT_EQ(lnx::QtMenuPresenter::displayTitle("Paste", "a"), QStringLiteral("P&aste"));
    // In Qt a lone & underlines the next letter and && shows one &, so the title's own & is
    // doubled while the mark goes to the N.
    EXPECT_EQ(lnx::QtMenuPresenter::displayTitle("R&D Notes", "n"), QStringLiteral("R&&D &Notes"));
    EXPECT_EQ(lnx::QtMenuPresenter::displayTitle("Quit", "x"), QStringLiteral("Quit"));
    EXPECT_EQ(lnx::QtMenuPresenter::displayTitle("A & B", "&"), QStringLiteral("A && B"));
}

TEST_F(AccessKeys, TheLetterChoosesWithoutTypeToSearchAndAltWithIt) {
    struct Case {
        const char* what;
        bool typeToSearch;
        std::vector<Key> keys;
        std::vector<std::string> pressed;
        int searches;
    };
    const Case cases[] = {
        {"letter", false, {{'v', false}}, {"Print Preview"}, 0},
        {"letter into a submenu", false, {{'f', false}, {'a', false}}, {"Save As"}, 0},
        {"no such key", false, {{'z', false}}, {}, 0},
        {"typing searches", true, {{'v', false}}, {}, 1},
        {"Alt and the letter", true, {{'v', true}}, {"Print Preview"}, 0},
        {"Alt into a submenu", true, {{'f', true}, {'a', true}}, {"Save As"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the fixture's one search object, whose count would otherwise carry over.
        search.begun = 0;
        EXPECT_EQ(type(c.keys, c.typeToSearch), c.pressed);
        EXPECT_EQ(search.begun, c.searches);
    }
}
