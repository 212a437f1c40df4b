#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include "QtEvents.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/PopUpSearch.h"
#include "platform/linux/qt/QtPopUpSearch.h"
#include "platform/linux/qt/QtSearchResults.h"

namespace {

using namespace tarnlow;

// Three results for any text, the middle one disabled, except that texts beginning with "n"
// rank two entries by the text and "m" finds more than a screen holds; notes what was chosen.
struct FixedSearch : PopUpSearch {
    std::vector<std::string>* chosen;
    explicit FixedSearch(std::vector<std::string>* c) : chosen(c) {}
    std::vector<std::shared_ptr<MenuItem>> resultsFor(std::string_view text) override {
        if (text == "m") {
            std::vector<std::shared_ptr<MenuItem>> many;
            for (int i = 0; i < 200; ++i) many.push_back(MenuItem::create("Edit \u203a Item " + std::to_string(i)));
            return many;
        }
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
    bool takeArrivals() override { return false; }
    void chose(const MenuItem& result, std::string_view typed) override {
        chosen->push_back(std::string(typed) + ": " + result.title());
    }
};

struct FixedProvider : PopUpSearchProvider {
    bool on = true;
    std::vector<std::string> chosen;
    std::unique_ptr<PopUpSearch> beginSearch(const std::shared_ptr<Menu>&, const std::string&,
                                             std::function<void()>) override {
        return on ? std::make_unique<FixedSearch>(&chosen) : nullptr;
    }
};

struct PopUpSearchView : ::testing::Test {
    FixedProvider provider;
    QMenu root;
    std::shared_ptr<MenuItem> picked;
    int refills = 0;
    lnx::QtPopUpSearch search{provider, &root, Menu::create("Wickerly"), [this] { refill(); },
                              [this](std::shared_ptr<MenuItem> item) { picked = std::move(item); }, false};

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
    EXPECT_EQ(results()->current(), 2);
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
    key(Qt::Key_W, "w");
    EXPECT_TRUE(key(Qt::Key_Return));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->title(), "File \u203a New Window");
}

TEST_F(PopUpSearchView, TheMenuMovesUpForManyResultsAndBackForFew) {
    root.hide();
    root.popup(QPoint(10, 300));
    qtevents::waitUntil([&] { return root.isVisible(); });
    const QPoint shown = root.pos();
    key(Qt::Key_M, "m");
    const QRect screen = root.screen()->availableGeometry();
    EXPECT_LT(root.y(), shown.y());
    EXPECT_LE(root.geometry().bottom(), screen.bottom());
    key(Qt::Key_X, "x");
    EXPECT_EQ(root.pos(), shown);
}

TEST_F(PopUpSearchView, APointerClickChoosesTheRowUnderItButNotADisabledOne) {
    key(Qt::Key_C, "c");
    auto* list = results();
    ASSERT_NE(list, nullptr);
    auto click = [&](double y) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, y), list->mapToGlobal(QPointF(5, y)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list, &release);
    };
    const double row = list->sizeHint().height() / 3.0;
    click(row * 1.5);
    EXPECT_FALSE(picked);
    click(row * 0.5);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->title(), "Edit \u203a Copy");
}

TEST_F(PopUpSearchView, EscapeAndEmptyingTheTextShowTheMenusAndTheSettingOffLeavesKeysAlone) {
    key(Qt::Key_X, "x");
    EXPECT_TRUE(search.isSearching());
    EXPECT_TRUE(key(Qt::Key_Backspace));
    EXPECT_FALSE(search.isSearching());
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
    provider.on = false;
    EXPECT_FALSE(key(Qt::Key_X, "x"));
    EXPECT_FALSE(search.isSearching());
}

}  // namespace
