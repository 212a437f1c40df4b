#include "platform/linux/wayland/overlay/ScreenWindowOverlay.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/linux/wayland/overlay/WaylandGlobals.h"

namespace tarnlow::lnx {

ScreenWindowOverlay::ScreenWindowOverlay(std::unique_ptr<WaylandGlobals> globals)
    : WaylandOverlay(std::move(globals)) {
    overlay_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    overlay_->setAttribute(Qt::WA_TranslucentBackground);
    overlay_->setFocusPolicy(Qt::StrongFocus);
    overlay_->winId();
    overlay_->installEventFilter(this);
    watchWindow(overlay_->windowHandle());
}

ScreenWindowOverlay::~ScreenWindowOverlay() = default;

void ScreenWindowOverlay::prepare() {
    // Offscreen only: a window shown now would take the focus from the application in front
    // (and whoever watches the window in front would see Tarnlow there). The menus' style and
    // fonts are made ready.
    QMenu menu;
    menu.addAction(QStringLiteral("Tarnlow"));
    menu.addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open…\tCtrl+O"))->setCheckable(true);
    QImage image(menu.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    menu.render(&image);
}

void ScreenWindowOverlay::showOverlay(QScreen* screen) {
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->show();
    overlay_->raise();
    overlay_->activateWindow();
}

void ScreenWindowOverlay::hideOverlay() { overlay_->hide(); }

void ScreenWindowOverlay::adoptMenu(QMenu* menu, bool top) {
    // A menu closes itself and those that opened it on a choice only as a grabbing pop-up.
    QObject::connect(menu, &QMenu::triggered, this, [this] { closeMenus(); });
    if (top) {
        // Drawn in the overlay itself, so that it can move to the pointer once that is known
        // (Qt cannot move a pop-up once shown); its submenus are pop-ups of the overlay.
        menu->setParent(overlay_.get(), Qt::Widget);
        menu->setFocusPolicy(Qt::NoFocus);
        return;
    }
    menu->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
}

bool ScreenWindowOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The top menu may hold the overlay's focus itself: what a submenu shown since should have
    // goes there.
    if (watched == topMenu() && isShowing() && !forwarding_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto& shown = shownMenus();
        if (!shown.empty() && shown.back() && static_cast<QObject*>(shown.back().data()) != watched) {
            forwarding_ = true;
            QCoreApplication::sendEvent(shown.back(), event);
            forwarding_ = false;
            return true;
        }
    }
    if (watched == overlay_.get() && isShowing()) {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                // A key the top menu (drawn inside the overlay) leaves comes back to its parent.
                if (forwarding_) return true;
                const auto& shown = shownMenus();
                if (!shown.empty() && shown.back()) {
                    forwarding_ = true;
                    QCoreApplication::sendEvent(shown.back(), event);
                    forwarding_ = false;
                    return true;
                }
                break;
            }
            case QEvent::MouseButtonPress:
            case QEvent::WindowDeactivate:
                closeMenus();
                break;
            default:
                break;
        }
    }
    return WaylandOverlay::eventFilter(watched, event);
}

}  // namespace tarnlow::lnx
