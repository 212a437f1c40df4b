/*
 * Connects the platform-neutral application interface to Qt and hands menu work to the presenter,
 * which it only refers to and which must outlive it. Positions are converted between Point and
 * QPoint on the way.
 */
#include "platform/linux/qt/QtApplication.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "platform/linux/qt/MenuOverlay.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace tarnlow::lnx {

QtApplication::QtApplication(QtMenuPresenter& presenter) : presenter_(presenter) {}

void QtApplication::terminate() {
    // Without a delegate nobody can object, so the program ends at once.
    const TerminateReply reply = delegate_ ? delegate_->applicationShouldTerminate()
                                           : TerminateReply::Now;
    if (reply != TerminateReply::Now) return;
    presenter_.close();
    // Leaves every running event loop, the pop-up's included.
    QCoreApplication::quit();
}

void QtApplication::activateIgnoringOtherApps() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Compares the whole mask because Qt::Popup (0x9) includes the Window bit (0x1); a plain
        // window would pass a simple non-zero test.
        if (!window->isVisible() || (window->windowFlags() & Qt::Popup) == Qt::Popup) continue;
        window->raise();
        window->activateWindow();
    }
}

void QtApplication::setPopUpSearchProvider(PopUpSearchProvider* provider) {
    presenter_.setSearchProvider(provider);
}

void QtApplication::popUpMenu(const std::shared_ptr<Menu>& menu, Point location) {
    // Rounds to the nearest pixel, as a cast would cut 10.7 to 10.
    presenter_.popUp(menu, QPoint(int(std::lround(location.x)), int(std::lround(location.y))));
}

bool QtApplication::isMouseOverPopUpMenu() { return presenter_.isUnderPointer(); }

Point QtApplication::mouseLocation() {
    // Where the pointer's position reaches no client of its own, the overlay's last knowledge.
    const MenuOverlay* overlay = presenter_.overlay();
    const QPoint p = overlay ? overlay->startPoint() : QCursor::pos();
    return Point{double(p.x()), double(p.y())};
}

}  // namespace tarnlow::lnx
