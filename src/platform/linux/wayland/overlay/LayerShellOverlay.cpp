#include "platform/linux/wayland/overlay/LayerShellOverlay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/linux/wayland/overlay/FrameDoneHide.h"
#include "platform/linux/wayland/overlay/LayerSurface.h"
#include "platform/linux/wayland/overlay/WaylandGlobals.h"

namespace tarnlow::lnx {

namespace {

// How long prepare() shows the first overlay: its first frames are made by then.
constexpr int kPrepareMs = 300;

}  // namespace

LayerShellOverlay::LayerShellOverlay(std::unique_ptr<WaylandGlobals> globals)
    : WaylandOverlay(std::move(globals)) {
    // Qt makes no shell surface for a window with the hint only when this is set.
    if (qEnvironmentVariableIsEmpty("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT"))
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
    overlay_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                      Qt::BypassWindowManagerHint);
    overlay_->setAttribute(Qt::WA_TranslucentBackground);
    overlay_->winId();
    watchOverlay();
}

LayerShellOverlay::~LayerShellOverlay() {
    layer_.reset();
}

void LayerShellOverlay::prepare() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || preparing_) return;
    // Shown once, a moment, without the keyboard and taking no input but a pixel's, and a
    // menu drawn offscreen: Qt's buffers, fonts and style are ready for the first pop-up.
    preparing_ = true;
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->setMask(QRegion(0, 0, 1, 1));
    overlay_->show();
    renderSampleMenu();
    QTimer::singleShot(kPrepareMs, this, [this] { finishPreparing(); });
}

void LayerShellOverlay::finishPreparing() {
    if (!preparing_ || hidingPreparation_) return;
    hidingPreparation_ = true;
    hideAfterFrame(overlay_.get());
    hidingPreparation_ = false;
    // A pop-up that opened while the hide waited for a frame took the overlay over.
    if (!preparing_) return;
    overlay_->clearMask();
    preparing_ = false;
}

void LayerShellOverlay::showOverlay(QScreen* screen) {
    if (hidingPreparation_) {
        // The hide waits for a frame in a loop of its own, where this pop-up opened: the
        // overlay shows again once it is hidden, or the hide would take the pop-up away.
        FrameDoneHide::finish(overlay_.get());
        overlay_->clearMask();
        preparing_ = false;
    } else {
        finishPreparing();
    }
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->show();
}

void LayerShellOverlay::hideOverlay() { hideAfterFrame(overlay_.get()); }

void LayerShellOverlay::overlayExposed() {
    QWindow* window = overlay_->windowHandle();
    wl_surface* surface = WaylandGlobals::surfaceOf(window);
    if (!surface || (layer_ && layer_->surface() == surface)) return;
    layer_ = std::make_unique<LayerSurface>(
        globals(), surface, WaylandGlobals::outputOf(window->screen()),
        preparing_ ? LayerSurface::Keyboard::None : LayerSurface::Keyboard::Exclusive);
    // The compositor takes a surface away when its output goes: the pop-up goes with it.
    layer_->setClosedHandler([this] { QTimer::singleShot(0, this, [this] { closeMenus(); }); });
    layer_->coverOutput();
    if (!layer_->configure()) log("the compositor gave no place to the pop-up's surface");
}

void LayerShellOverlay::overlayHidden() { layer_.reset(); }

bool LayerShellOverlay::askForKeyboard() {
    if (!layer_ || preparing_) return false;
    layer_->askForKeyboard();
    return true;
}

}  // namespace tarnlow::lnx
