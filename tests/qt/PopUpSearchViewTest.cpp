/*
 * Drives the search that takes over a shown pop-up menu when the user types, with canned results
 * in place of real menus. The fixture shows a menu and hands key events straight to the search,
 * which asks the provider for a search object and puts a result list among the menu's children. A
 * choice is then seen in two places: the picked item and the provider's list of chosen texts.
 * Wheel and mouse events go to the list itself. The list can be looked up just while a search is
 * on, so a key has to be typed first.
 */
#include <gtest/gtest.h>

#include <thread>

#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include "QtEvents.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/PopUpSearch.h"
#include "platform/linux/qt/QtPopUpSearch.h"
#include "platform/linux/qt/QtSearchResults.h"

namespace {

using namespace tarnlow;

// Three results for any text, the middle one disabled, except that texts beginning with "n"
// rank two entries by the text, "m" finds more than a screen holds and "z" nothing; notes what
// was chosen. It reads while the provider says so.
struct FixedSearch : PopUpSearch {
    // Both pointers lead into the FixedProvider that made this search, which therefore has to
    // outlive it.
    std::vector<std::string>* chosen;
    const bool* stillReading;
    // Members are initialised in the order they are declared, so stillReading is already set when
    // it is read here.
    bool reading_ = *stillReading;
    FixedSearch(std::vector<std::string>* c, const bool* r) : chosen(c), stillReading(r) {}
    std::vector<std::shared_ptr<MenuItem>> resultsFor(std::string_view text) override {
        if (text.substr(0, 1) == "z") return {};
        if (text == "m") {
            std::vector<std::shared_ptr<MenuItem>> many;
            for (int i = 0; i < 200; ++i) many.push_back(MenuItem::create("Edit \u203a Item " + std::to_string(i)));
            return many;
        }
        // For "n" New ranks first, for "nw" New Window does, so the best row holds another item
        // after the second key.
        if (text.substr(0, 1) == "n") {
            auto item = MenuItem::create("File \u203a New");
            auto window = MenuItem::create("File \u203a New Window");
            if (text == "n") return {item, window};
            return {window, item};
        }
        auto a = MenuItem::create("Edit \u203a Copy");
        auto b = MenuItem::create("Edit \u203a Paste");
        b->setEnabled(false);
        auto c = MenuItem::create("Edit \u203a Paste Special");
        c->setState(1);
        return {a, b, c};
    }
    // Tells the end of the reading once. With reading_ true and the provider's flag now false it
    // returns true and stores false, so the next call returns false.
    bool takeArrivals() override {
        const bool ended = reading_ && !*stillReading;
        reading_ = *stillReading;
        return ended;
    }
    bool reading() const override { return reading_; }
    void chose(const MenuItem& result, std::string_view typed) override {
        chosen->push_back(std::string(typed) + ": " + result.title());
    }
};

struct FixedProvider : PopUpSearchProvider {
    bool on = true;
    bool reading = false;
    std::function<void()> arrived;
    std::vector<std::string> chosen;
    // Keeps the callback so that a test can announce arrivals when it likes. With on false it
    // gives no search, which stands for the setting being off.
    std::unique_ptr<PopUpSearch> beginSearch(const std::shared_ptr<Menu>&, const std::string&,
                                             std::function<void()> a) override {
        arrived = std::move(a);
        return on ? std::make_unique<FixedSearch>(&chosen, &reading) : nullptr;
    }
};

struct PopUpSearchView : ::testing::Test {
    FixedProvider provider;
    QMenu root;
    std::shared_ptr<MenuItem> picked;
    int refills = 0;
    // Declared last, so it is destroyed before the provider and the menu it was given and before
    // the members its callbacks write to.
    lnx::QtPopUpSearch search{provider, &root, Menu::create("Wickerly"), [this] { refill(); },
                              [this](std::shared_ptr<MenuItem> item) { picked = std::move(item); }, false};

    // The new action goes in before the old ones leave, so the menu is not empty in between. The
    // old list is copied first, which keeps the new action out of the loop; actions with another
    // parent are removed but not deleted.
    void refill() {
        ++refills;
        const auto old = root.actions();
        root.addAction(QStringLiteral("File"));
        for (QAction* a : old) {
            root.removeAction(a);
            if (a->parent() == &root) delete a;
        }
    }
    void SetUp() override {
        root.addAction(QStringLiteral("File"));
        root.popup(QPoint(10, 10));
        qtevents::waitUntil([&] { return root.isVisible(); });
    }
    // Bypasses QMenu's own key handling; the result says whether the search took the key or leaves
    // it to the menu.
    bool key(int k, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier, text);
        return search.keyPressed(&event);
    }
    lnx::QtSearchResults* results() { return root.findChild<lnx::QtSearchResults*>(); }
};

TEST_F(PopUpSearchView, KeysMoveOverDisabledResultsAndReturnChoosesThroughTheSearch) {
    EXPECT_TRUE(key(Qt::Key_C, "c"));
    ASSERT_NE(results(), nullptr);
    EXPECT_EQ(results()->current(), 0);
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(results()->current(), 2);  // the disabled one is passed over
    EXPECT_TRUE(key(Qt::Key_Down));
    // No enabled row lies below, so the highlight stays instead of wrapping.
    EXPECT_EQ(results()->current(), 2);
    // The highlight has been moved by hand, so the new text leaves it on row 2, Paste Special, and
    // does not take it back to the best row.
    EXPECT_TRUE(key(Qt::Key_O, "o"));
    EXPECT_EQ(search.typedText(), "co");
    EXPECT_TRUE(key(Qt::Key_Return));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->title(), "Edit \u203a Paste Special");
    EXPECT_EQ(provider.chosen, std::vector<std::string>{"co: Edit \u203a Paste Special"});
}

TEST_F(PopUpSearchView, TheBestResultIsHighlightedAsTheTextChangesUntilTheUserMovesTheHighlight) {
    key(Qt::Key_N, "n");
    EXPECT_EQ(results()->current(), 0);
    // The highlight was not moved, so it stays with the best row, which for "nw" is New Window.
    key(Qt::Key_W, "w");
    EXPECT_TRUE(key(Qt::Key_Return));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->title(), "File \u203a New Window");
}

TEST_F(PopUpSearchView, ResultsLongerThanTheScreenAreWalkedToTheirEndByTheKeyboardAndTheWheel) {
    key(Qt::Key_M, "m");
    auto* list = results();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->results().size(), 200u);
    const QRect screen = root.screen()->availableGeometry();
    EXPECT_LE(root.geometry().bottom(), screen.bottom());
    // If all 200 rows fitted, nothing would scroll and the checks below would prove nothing.
    ASSERT_LT(list->rowsInView(), 200);
    // The rows in view run from the first up to, but not including, first plus count.
    auto inView = [&] {
        return list->current() >= list->firstRowInView() &&
               list->current() < list->firstRowInView() + list->rowsInView();
    };
    for (int row = 1; row < 200; ++row) {
        key(Qt::Key_Down);
        ASSERT_EQ(list->current(), row);
        ASSERT_TRUE(inView()) << "row " << row;
    }
    key(Qt::Key_Home);
    EXPECT_EQ(list->current(), 0);
    EXPECT_EQ(list->firstRowInView(), 0);
    key(Qt::Key_PageDown);
    EXPECT_EQ(list->current(), list->pageRows());
    EXPECT_TRUE(inView());
    key(Qt::Key_End);
    EXPECT_EQ(list->current(), 199);
    EXPECT_TRUE(inView());
    key(Qt::Key_PageUp);
    EXPECT_EQ(list->current(), 199 - list->pageRows());
    EXPECT_TRUE(inView());

    key(Qt::Key_Home);
    auto wheel = [&](int notches) {
        const QPointF at(5, 5);
        // Qt reports 120 for one wheel notch, and a negative angle scrolls towards the end.
        QWheelEvent event(at, list->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &event);
    };
    wheel(-2);
    // Two notches move six rows, three for each.
    EXPECT_EQ(list->firstRowInView(), 6);
    // Far more than the list holds: scrolling stops with row 199 as the last one in view.
    wheel(-1000);
    EXPECT_EQ(list->firstRowInView() + list->rowsInView(), 200);
    wheel(1000);
    EXPECT_EQ(list->firstRowInView(), 0);
}

// One starting height, in percent of the available screen height, and the edge that must stay put:
// the top if keepsTop, else the bottom.
struct AnchorCase {
    int y;  // where the menu pops up
    bool keepsTop;
};

class PopUpSearchAnchor : public PopUpSearchView, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(PopUpSearchAnchor, TheMenuStaysWhereItShowedAsResultsComeAndGo) {
    root.hide();
    const QRect screen = root.screen()->availableGeometry();
    // On a screen 1000 pixels high, 95 puts the menu 950 pixels below the top of the available
    // area.
    root.popup(QPoint(10, screen.top() + GetParam().y * screen.height() / 100));
    qtevents::waitUntil([&] { return root.isVisible(); });
    const QRect shown = root.geometry();
    // The result count goes from 2 to 200 to 3 and to 200 again, so the menu has to grow and
    // shrink.
    for (const char* typed : {"n", "m", "x", "m"}) {
        // At most one character is left from the round before; the first Backspace removes it and
        // the second finds no search to act on.
        key(Qt::Key_Backspace);
        key(Qt::Key_Backspace);
        key(typed[0] == 'n' ? Qt::Key_N : typed[0] == 'm' ? Qt::Key_M : Qt::Key_X, typed);
        ASSERT_TRUE(search.isSearching());
        EXPECT_TRUE(screen.contains(root.geometry())) << typed;
        if (GetParam().keepsTop) EXPECT_EQ(root.y(), shown.y()) << typed;
        else EXPECT_EQ(root.geometry().bottom(), shown.bottom()) << typed;
    }
    // The menus come back where they showed.
    key(Qt::Key_Escape);
    EXPECT_EQ(root.pos(), shown.topLeft());
}

INSTANTIATE_TEST_SUITE_P(Heights, PopUpSearchAnchor,
                         ::testing::Values(AnchorCase{1, true}, AnchorCase{40, true}, AnchorCase{95, false}));

TEST_F(PopUpSearchView, APointerClickChoosesTheRowUnderItButNotADisabledOne) {
    key(Qt::Key_C, "c");
    auto* list = results();
    ASSERT_NE(list, nullptr);
    // Sends just the release, at a height inside the list, as that is the event which chooses.
    auto click = [&](double y) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, y), list->mapToGlobal(QPointF(5, y)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list, &release);
    };
    // The three rows share the height equally, so 1.5 rows down is the middle of the disabled
    // second row and 0.5 the middle of the first.
    const double row = list->sizeHint().height() / 3.0;
    click(row * 1.5);
    EXPECT_FALSE(picked);
    click(row * 0.5);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->title(), "Edit \u203a Copy");
}

TEST_F(PopUpSearchView, NothingFoundSaysItIsStillSearchingUntilTheMenusAreRead) {
    // Gives the message only if it stands alone in a disabled row; real results give "?", so they
    // cannot pass for a message.
    auto said = [&] {
        const auto& shown = results()->results();
        return shown.size() == 1 && !shown[0]->isEnabled() ? shown[0]->title() : std::string("?");
    };
    // Set before the first key, because the search copies the flag when it is made.
    provider.reading = true;
    key(Qt::Key_Z, "z");
    ASSERT_NE(results(), nullptr);
    EXPECT_EQ(said(), "Still searching\u2026");
    key(Qt::Key_Z, "z");
    EXPECT_EQ(said(), "Still searching\u2026");
    // The reading ends, announced from the reading's thread; nothing more was found.
    provider.reading = false;
    // The join ends the thread before the test goes on, but the new text is waited for below,
    // since the call came from outside the GUI thread.
    std::thread([&] { provider.arrived(); }).join();
    qtevents::waitUntil([&] { return said() != "Still searching\u2026"; });
    EXPECT_EQ(said(), "No matching commands");
    // Found results show as they are, read or not.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    provider.reading = true;
    key(Qt::Key_C, "c");
    EXPECT_EQ(results()->results().size(), 3u);
}

TEST_F(PopUpSearchView, EscapeAndEmptyingTheTextShowTheMenusAndTheSettingOffLeavesKeysAlone) {
    key(Qt::Key_X, "x");
    EXPECT_TRUE(search.isSearching());
    EXPECT_TRUE(key(Qt::Key_Backspace));
    EXPECT_FALSE(search.isSearching());
    // Leaving a search refills the menu once, whether by Backspace or by Escape.
    EXPECT_EQ(refills, 1);
    key(Qt::Key_X, "x");
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(search.isSearching());
    EXPECT_EQ(refills, 2);
    EXPECT_EQ(results(), nullptr);
    EXPECT_TRUE(root.isVisible());
    // Not searching: Escape, a space and the arrows are the menu's.
    EXPECT_FALSE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_Space, " "));
    EXPECT_FALSE(key(Qt::Key_Down));
    // The provider now gives no search, so even a letter is left to the menu.
    provider.on = false;
    EXPECT_FALSE(key(Qt::Key_X, "x"));
    EXPECT_FALSE(search.isSearching());
}

}  // namespace
