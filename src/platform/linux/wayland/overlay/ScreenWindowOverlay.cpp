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
    menu->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    // A menu closes itself and those that opened it on a choice only as a grabbing pop-up.
    QObject::connect(menu, &QMenu::triggered, this, [this] { closeMenus(); });
    if (top) {
        menu->createWinId();
        menu->windowHandle()->setTransientParent(overlay_->windowHandle());
    }
}

bool ScreenWindowOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == overlay_.get() && isShowing()) {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const auto& shown = shownMenus();
                if (!shown.empty() && shown.back()) {
                    QCoreApplication::sendEvent(shown.back(), event);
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
