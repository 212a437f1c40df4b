#include "platform/linux/wayland/overlay/WaylandOverlay.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/linux/wayland/overlay/FrameDoneHide.h"
#include "platform/linux/wayland/overlay/LayerShellOverlay.h"
#include "platform/linux/wayland/overlay/OverlayPlacement.h"
#include "platform/linux/wayland/overlay/ScreenWindowOverlay.h"
#include "platform/linux/wayland/overlay/WaylandGlobals.h"

namespace tarnlow::lnx {

namespace {

// Once the compositor has handed the keyboard back, the application reads its focus (and the
// clipboard that comes with it) from its own connection: a moment more before the command.
constexpr int kFocusSettleMs = 20;
// A window of ours is watched once.
constexpr const char* kWatchedProperty = "tarnlowOverlayWatched";
// A compositor answers a frame within a few of its refreshes; one that does not (an output
// asleep) answers it later, if ever.
constexpr int kFrameWaitMs = 250;
// How long a shown overlay waits for the keyboard before it asks again, and how often it asks.
constexpr int kKeyboardWaitMs = 150;
constexpr int kKeyboardAsks = 4;

QList<QRect> screenGeometries() {
    QList<QRect> geometries;
    for (const QScreen* screen : QGuiApplication::screens()) geometries.append(screen->geometry());
    return geometries;
}

}  // namespace

std::unique_ptr<WaylandOverlay> WaylandOverlay::create() {
    auto globals = WaylandGlobals::ofQt();
    if (!globals) return nullptr;
    switch (OverlayPlacement::kindFor(globals->interfaces())) {
        case OverlayPlacement::Kind::LayerShell:
            return std::make_unique<LayerShellOverlay>(std::move(globals));
        case OverlayPlacement::Kind::ScreenWindow:
            break;
    }
    return std::make_unique<ScreenWindowOverlay>(std::move(globals));
}

WaylandOverlay::WaylandOverlay(std::unique_ptr<WaylandGlobals> globals) : globals_(std::move(globals)) {
    keyboardCheck_.setSingleShot(true);
    keyboardCheck_.setInterval(kKeyboardWaitMs);
    QObject::connect(&keyboardCheck_, &QTimer::timeout, this, [this] { checkKeyboard(); });
}

WaylandOverlay::~WaylandOverlay() = default;

QPoint WaylandOverlay::startPoint() const {
    return OverlayPlacement::startPoint(pointer_, screenGeometries());
}

QPoint WaylandOverlay::open(QPoint requested) {
    const QList<QRect> screens = screenGeometries();
    const QPoint at = OverlayPlacement::startPoint(requested, screens);
    const int index = OverlayPlacement::screenAt(at, screens);
    screen_ = index >= 0 ? QGuiApplication::screens().at(index) : QGuiApplication::primaryScreen();
    openedAt_ = at;
    pointerReported_ = false;
    movePending_ = false;
    activated_ = false;
    shown_.clear();
    setShowing(true);
    showOverlay(screen_);
    keyboardAsks_ = 0;
    keyboardCheck_.start();
    return at;
}

void WaylandOverlay::checkKeyboard() {
    if (!showing_ || activated_ || keyboardAsks_ >= kKeyboardAsks) return;
    ++keyboardAsks_;
    if (askForKeyboard()) log("the pop-up did not get the keyboard; asked the compositor again");
    keyboardCheck_.start();
}

void WaylandOverlay::adopt(QMenu* menu, bool top) {
    if (!menu || !overlay_) return;
    if (top) top_ = menu;
    menu->installEventFilter(this);
    // A menu closes itself and those that opened it on a choice only as a grabbing pop-up.
    QObject::connect(menu, &QMenu::triggered, this, [this] { closeMenus(); });
    // A submenu drawn in the overlay is still its opening menu's: it goes with it.
    QWidget* opener = menu->parentWidget();
    menu->setParent(overlay_.get(), Qt::Widget);
    menu->setFocusPolicy(Qt::NoFocus);
    if (!top && opener) QObject::connect(opener, &QObject::destroyed, menu, [menu] { delete menu; });
}

void WaylandOverlay::renderSampleMenu() {
    QMenu menu;
    menu.addAction(QStringLiteral("Tarnlow"));
    menu.addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open…\tCtrl+O"))->setCheckable(true);
    QImage image(menu.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    menu.render(&image);
}

void WaylandOverlay::watchOverlay() {
    overlay_->setFocusPolicy(Qt::StrongFocus);
    overlay_->installEventFilter(this);
    watchWindow(overlay_->windowHandle());
}

void WaylandOverlay::close() {
    keyboardCheck_.stop();
    closeMenus();
    hideOverlay();
    // The compositor has handled our unmapping, and handed the keyboard on, once it answers.
    globals_->roundtrip();
    QEventLoop settle;
    QTimer::singleShot(kFocusSettleMs, &settle, &QEventLoop::quit);
    settle.exec(QEventLoop::ExcludeUserInputEvents);
    shown_.clear();
    top_ = nullptr;
    setShowing(false);
}

QMenu* WaylandOverlay::topMenu() const { return top_; }

void WaylandOverlay::hideAfterFrame(QWidget* window) {
    if (!FrameDoneHide::hide(window, kFrameWaitMs))
        log("a frame of the pop-up went unanswered; its window was hidden without the answer");
}

void WaylandOverlay::setShowing(bool showing) {
    if (showing_ == showing) return;
    showing_ = showing;
    if (showingHandler_) showingHandler_(showing);
}

void WaylandOverlay::watchWindow(QWindow* window) {
    if (!window || window->property(kWatchedProperty).toBool()) return;
    window->setProperty(kWatchedProperty, true);
    window->installEventFilter(this);
}

void WaylandOverlay::closeMenus() {
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
        if (*it && (*it)->isVisible()) (*it)->hide();
    shown_.clear();
}

void WaylandOverlay::pointerSeen(QPoint global) {
    pointer_ = global;
    if (pointerReported_) return;
    pointerReported_ = true;
    const bool overMenu = std::any_of(shown_.begin(), shown_.end(), [global](const QPointer<QMenu>& menu) {
        return menu && QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()).contains(global);
    });
    // A menu already under the pointer opened where it is; elsewhere the top menu goes there,
    // unless a submenu is open already.
    if (overMenu || global == openedAt_) return;
    if (top_ && top_->isVisible())
        moveTopToPointer();
    else
        movePending_ = true;
}

void WaylandOverlay::moveTopToPointer() {
    movePending_ = false;
    if (!top_ || !pointer_ || shown_.size() > 1) return;
    QScreen* screen = QGuiApplication::screenAt(*pointer_);
    if (!screen) screen = screen_ ? screen_ : QGuiApplication::primaryScreen();
    if (!screen) return;
    QPoint to = OverlayPlacement::menuTopLeft(top_->size(), *pointer_, screen->geometry());
    // A menu drawn inside the overlay moves in the overlay's coordinates.
    if (!top_->isWindow() && top_->parentWidget()) to = top_->parentWidget()->mapFromGlobal(to);
    if (to != top_->pos()) top_->move(to);
}

bool WaylandOverlay::forwardKey(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    if (!showing_ || (watched != overlay_.get() && watched != top_)) return false;
    // A key the top menu leaves comes back to its parent, the overlay.
    if (forwarding_) return watched == overlay_.get();
    // The top menu may hold the overlay's focus itself: what a submenu shown since should have
    // goes there.
    if (shown_.empty() || !shown_.back() || static_cast<QObject*>(shown_.back().data()) == watched)
        return false;
    forwarding_ = true;
    QCoreApplication::sendEvent(shown_.back(), event);
    forwarding_ = false;
    return true;
}

bool WaylandOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (forwardKey(watched, event)) return true;
    if (watched == overlay_.get()) {
        if (showing_ && event->type() == QEvent::WindowActivate) activated_ = true;
        if (showing_ && (event->type() == QEvent::MouseButtonPress ||
                         (event->type() == QEvent::WindowDeactivate && activated_)))
            closeMenus();
        return false;
    }
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
        switch (event->type()) {
            case QEvent::Show: {
                shown_.erase(std::remove(shown_.begin(), shown_.end(), QPointer<QMenu>(menu)), shown_.end());
                shown_.emplace_back(menu);
                // A menu drawn inside the overlay opens at the global point given as its
                // position in the overlay, over the menus shown before it.
                if (!menu->isWindow() && menu->parentWidget()) {
                    menu->move(menu->pos() - menu->parentWidget()->geometry().topLeft());
                    menu->raise();
                }
                if (menu == top_ && movePending_)
                    QTimer::singleShot(0, menu, [this] { moveTopToPointer(); });
                break;
            }
            case QEvent::Hide:
                shown_.erase(std::remove(shown_.begin(), shown_.end(), QPointer<QMenu>(menu)), shown_.end());
                break;
            default:
                break;
        }
        return false;
    }
    if (auto* window = qobject_cast<QWindow*>(watched)) {
        switch (event->type()) {
            case QEvent::Expose:
                if (window->isExposed()) overlayExposed();
                break;
            case QEvent::Hide:
                overlayHidden();
                break;
            case QEvent::Enter:
                pointerSeen(static_cast<QEnterEvent*>(event)->globalPosition().toPoint());
                break;
            case QEvent::MouseMove:
                pointerSeen(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace tarnlow::lnx
