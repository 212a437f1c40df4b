#include "platform/linux/wayland/overlay/LayerShellOverlay.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
    watchWindow(overlay_->windowHandle());
}

LayerShellOverlay::~LayerShellOverlay() {
    layers_.clear();
}

void LayerShellOverlay::prepare() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || preparing_) return;
    // Shown once, a moment, without the keyboard and taking no input but a pixel's, with a
    // menu that shows a pixel of its corner: Qt's buffers, fonts and style are ready for the
    // first pop-up.
    preparing_ = true;
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->setMask(QRegion(0, 0, 1, 1));
    overlay_->show();
    preparingMenu_ = std::make_unique<QMenu>();
    preparingMenu_->addAction(QStringLiteral("Tarnlow"));
    adoptMenu(preparingMenu_.get(), false);
    preparingMenu_->installEventFilter(this);
    preparingMenu_->setMask(QRegion(0, 0, 1, 1));
    preparingMenu_->popup(screen->geometry().topLeft());
    QTimer::singleShot(kPrepareMs, this, [this] { finishPreparing(); });
}

void LayerShellOverlay::finishPreparing() {
    if (!preparing_) return;
    preparingMenu_.reset();
    overlay_->hide();
    overlay_->clearMask();
    preparing_ = false;
}

void LayerShellOverlay::showOverlay(QScreen* screen) {
    finishPreparing();
    overlay_->windowHandle()->setScreen(screen);
    overlay_->setGeometry(screen->geometry());
    overlay_->show();
}

void LayerShellOverlay::hideOverlay() { overlay_->hide(); }

void LayerShellOverlay::adoptMenu(QMenu* menu, bool) {
    menu->setWindowFlag(Qt::BypassWindowManagerHint, true);
}

void LayerShellOverlay::windowExposed(QWindow* window) {
    wl_surface* surface = WaylandGlobals::surfaceOf(window);
    if (!surface) return;
    auto [it, added] = layers_.try_emplace(window);
    auto& layer = it->second;
    if (layer && layer->surface() == surface) return;
    if (added)
        QObject::connect(window, &QObject::destroyed, this, [this, window] { layers_.erase(window); });
    const bool isOverlay = window == overlay_->windowHandle();
    QScreen* screen = window->screen();
    layer = std::make_unique<LayerSurface>(
        globals(), surface, WaylandGlobals::outputOf(screen),
        isOverlay && !preparing_ ? LayerSurface::Keyboard::Exclusive : LayerSurface::Keyboard::None);
    // The compositor takes a surface away when its output goes: the pop-up goes with it.
    layer->setClosedHandler([this] { QTimer::singleShot(0, this, [this] { closeMenus(); }); });
    if (isOverlay)
        layer->coverOutput();
    else
        layer->place(window->geometry(), screen ? screen->geometry() : QRect());
    if (!layer->configure()) log("the compositor gave no place to a surface of the pop-up");
}

void LayerShellOverlay::menuMovedOrResized(QMenu* menu) {
    QWindow* window = menu->windowHandle();
    const auto it = layers_.find(window);
    if (it == layers_.end() || !it->second) return;
    QScreen* screen = window->screen();
    it->second->place(menu->geometry(), screen ? screen->geometry() : QRect());
    it->second->configure();
}

void LayerShellOverlay::windowHidden(QWindow* window) {
    const auto it = layers_.find(window);
    if (it != layers_.end()) it->second.reset();
}

}  // namespace tarnlow::lnx
