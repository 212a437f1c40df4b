#include "platform/linux/wayland/overlay/ScreenWindowOverlay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/linux/wayland/overlay/WaylandGlobals.h"

namespace tarnlow::lnx {

namespace {

// How long prepare() shows the first overlay: its first frames are made by then.
constexpr int kPrepareMs = 300;

}  // namespace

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
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || preparing_) return;
    // Shown once, a moment, taking no input but a pixel's, with a menu that shows a pixel of
    // its corner: Qt's buffers, fonts and style are ready for the first pop-up.
    preparing_ = true;
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->setMask(QRegion(0, 0, 1, 1));
    overlay_->show();
    preparingMenu_ = std::make_unique<QMenu>();
    preparingMenu_->addAction(QStringLiteral("Tarnlow"));
    adoptMenu(preparingMenu_.get(), true);
    preparingMenu_->setMask(QRegion(0, 0, 1, 1));
    preparingMenu_->popup(screen->geometry().topLeft());
    QTimer::singleShot(kPrepareMs, this, [this] { finishPreparing(); });
}

void ScreenWindowOverlay::finishPreparing() {
    if (!preparing_) return;
    preparingMenu_.reset();
    overlay_->hide();
    overlay_->clearMask();
    preparing_ = false;
}

void ScreenWindowOverlay::showOverlay(QScreen* screen) {
    finishPreparing();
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
