#include "platform/linux/wayland/overlay/ScreenWindowOverlay.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/linux/wayland/overlay/WaylandGlobals.h"

namespace tarnlow::lnx {

ScreenWindowOverlay::ScreenWindowOverlay(std::unique_ptr<WaylandGlobals> globals)
    : WaylandOverlay(std::move(globals)) {
    overlay_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    overlay_->setAttribute(Qt::WA_TranslucentBackground);
    overlay_->winId();
    watchOverlay();
}

ScreenWindowOverlay::~ScreenWindowOverlay() = default;

void ScreenWindowOverlay::prepare() {
    // Offscreen only: a window shown now would take the focus from the application in front
    // (and whoever watches the window in front would see Tarnlow there). The menus' style and
    // fonts are made ready.
    renderSampleMenu();
}

void ScreenWindowOverlay::showOverlay(QScreen* screen) {
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->show();
    overlay_->raise();
    overlay_->activateWindow();
}

void ScreenWindowOverlay::hideOverlay() { hideAfterFrame(overlay_.get()); }

}  // namespace tarnlow::lnx
