// The pop-up shown through an overlay (as in a Wayland session), with an overlay that notes
// what it is asked, offscreen.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTimer>

#include "QtEvents.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/MenuTarget.h"
#include "platform/linux/qt/MenuOverlay.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace {

using namespace tarnlow;

// Its notes go into a list the test owns and shares with NotingTarget, so one vector shows the
// order between the overlay's calls and the command. The list is only borrowed and must outlive
// the overlay.
struct NotingOverlay : lnx::MenuOverlay {
    std::vector<std::string>* notes;
    // What open answers, on purpose not the 400,300 that is asked for: a pop-up shown at 200,150
    // proves that the answer is used.
    QPoint learnt{200, 150};
    // Empty while the pointer is unknown; startPoint then falls back to 400,300.
    std::optional<QPoint> pointerAt;
    std::vector<QMenu*> adopted;
    explicit NotingOverlay(std::vector<std::string>* n) : notes(n) {}

    QPoint open(QPoint requested) override {
        notes->push_back("open at " + std::to_string(requested.x()) + "," + std::to_string(requested.y()));
        return learnt;
    }
    void adopt(QMenu* menu, bool top) override {
        notes->push_back(std::string(top ? "top " : "submenu ") + menu->title().toStdString());
        adopted.push_back(menu);
    }
    void close() override { notes->push_back("close"); }
    std::optional<QPoint> pointer() const override { return pointerAt; }
    QPoint startPoint() const override { return pointerAt.value_or(QPoint(400, 300)); }
};

struct NotingTarget : MenuTarget {
    std::vector<std::string>* notes;
    explicit NotingTarget(std::vector<std::string>* n) : notes(n) {}
    void performMenuAction(const std::string&, MenuItem& sender) override {
        notes->push_back("perform " + sender.title());
    }
};

// Builds Wickerly > File > New Window and Recent > a.txt. New Window alone gets a target, so a
// "perform" note can come from no other item.
std::shared_ptr<Menu> menuBar(const std::shared_ptr<MenuTarget>& target) {
    auto bar = Menu::create("Wickerly");
    auto file = Menu::create("File");
    auto item = MenuItem::create("New Window", "press");
    item->setTarget(target);
    file->addItem(item);
    auto recent = Menu::create("Recent");
    recent->addItem(MenuItem::create("a.txt"));
    auto recentItem = MenuItem::create("Recent");
    recentItem->setSubmenu(recent);
    file->addItem(recentItem);
    auto fileItem = MenuItem::create("File");
    fileItem->setSubmenu(file);
    bar->addItem(fileItem);
    return bar;
}

// Visibility counts because menus are adopted when they are made, before they show: Recent is
// adopted in this test though it is not opened.
QMenu* shownMenu(const std::vector<QMenu*>& menus, const QString& title) {
    for (QMenu* menu : menus)
        if (menu->title() == title && menu->isVisible()) return menu;
    return nullptr;
}

TEST(OverlayPopUp, TheOverlayTakesEveryMenuAndGivesTheFocusBackBeforeTheCommandRuns) {
    std::vector<std::string> notes;
    NotingOverlay overlay(&notes);
    lnx::QtMenuPresenter presenter;
    presenter.setOverlay(&overlay);
    lnx::QtApplication application(presenter);
    auto target = std::make_shared<NotingTarget>(&notes);
    QPoint shownAt;
    bool underPointer = true, awayFromIt = true;

    // Queued before popUpMenu, which returns once the menu is done with; the steps therefore run
    // from the event loop while the pop-up is open.
    QTimer::singleShot(0, [&] {
        qtevents::waitUntil([&] { return shownMenu(overlay.adopted, "Wickerly") != nullptr; });
        QMenu* top = shownMenu(overlay.adopted, "Wickerly");
        ASSERT_NE(top, nullptr);
        shownAt = top->pos();
        // Whether the pointer is over the pop-up is the overlay's knowledge.
        overlay.pointerAt = top->geometry().center();
        underPointer = application.isMouseOverPopUpMenu();
        // Fifty pixels beyond the bottom right corner lies outside the menu's rectangle.
        overlay.pointerAt = top->geometry().bottomRight() + QPoint(50, 50);
        awayFromIt = application.isMouseOverPopUpMenu();
        // Down highlights File, the one item of the top menu, and Right opens its submenu, where
        // Return runs New Window.
        qtevents::keyClick(top, Qt::Key_Down);
        qtevents::keyClick(top, Qt::Key_Right);
        qtevents::waitUntil([&] { return shownMenu(overlay.adopted, "File") != nullptr; });
        QMenu* file = shownMenu(overlay.adopted, "File");
        ASSERT_NE(file, nullptr);
        qtevents::keyClick(file, Qt::Key_Return);
    });
    // No pointer is known yet, so this gives the start point 400,300, the place in the first
    // expected note.
    const Point asked = application.mouseLocation();
    application.popUpMenu(menuBar(target), asked);

    EXPECT_EQ(shownAt, QPoint(200, 150));
    EXPECT_TRUE(underPointer);
    EXPECT_FALSE(awayFromIt);
    // The top menu first, its submenus as they are made (each menu's submenus when it fills).
    const std::vector<std::string> expected = {"open at 400,300", "top Wickerly", "submenu File",
                                               "submenu Recent", "close", "perform New Window"};
    // Comparing the whole list also fixes the order: "close" has to stand before "perform New
    // Window".
    EXPECT_EQ(notes, expected);
    // Without a pop-up, the pointer is where the overlay last learnt it was.
    overlay.pointerAt = QPoint(33, 44);
    EXPECT_EQ(application.mouseLocation().x, 33);
    EXPECT_EQ(application.mouseLocation().y, 44);
}

}  // namespace
