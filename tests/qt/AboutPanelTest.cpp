#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "QtEvents.h"
#include "platform/linux/qt/QtAboutPanel.h"

namespace {

// Shown from the tray or the pop-up, the about window has the keyboard (Escape closes it and
// reaches no other window) and Tarnlow's icon.
TEST(AboutPanel, TakesTheKeyboardHasTheIconAndEscapeClosesIt) {
    tarnlow::lnx::QtAboutPanel panel;
    panel.orderFrontRegardless();
    QWidget* shown = panel.widget();
    ASSERT_NE(shown, nullptr);
    qtevents::waitUntil([&] { return QApplication::activeWindow() == shown; });
    EXPECT_EQ(QApplication::activeWindow(), shown);
    EXPECT_FALSE(shown->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(shown->windowIcon().isNull());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    qtevents::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(shown->isVisible());
}

}  // namespace
