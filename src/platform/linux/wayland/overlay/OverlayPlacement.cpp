/*
 * Works out, from plain rectangles and interface names, which kind of overlay to use, which screen
 * holds a point, and where a pop-up and its menu go. Nothing is kept between calls.
 */
#include "platform/linux/wayland/overlay/OverlayPlacement.h"

#include <algorithm>

namespace tarnlow::lnx {

OverlayPlacement::Kind OverlayPlacement::kindFor(const std::vector<std::string>& globals) {
    const bool layerShell =
        std::find(globals.begin(), globals.end(), "zwlr_layer_shell_v1") != globals.end();
    return layerShell ? Kind::LayerShell : Kind::ScreenWindow;
}

int OverlayPlacement::screenAt(QPoint point, const QList<QRect>& screens) {
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i].contains(point)) return i;
    return screens.isEmpty() ? -1 : 0;
}

QPoint OverlayPlacement::startPoint(std::optional<QPoint> lastKnown, const QList<QRect>& screens) {
    if (screens.isEmpty()) return lastKnown.value_or(QPoint());
    if (lastKnown)
        for (const QRect& screen : screens)
            if (screen.contains(*lastKnown)) return *lastKnown;
    return screens.front().center();
}

// QRect::right() is left + width - 1, hence the ones. On a 1920x1080 screen at the origin, a
// 200x300 menu at (1800, 900) would reach 1999 and 1199, so it goes to (1601, 780), its right edge
// on the pointer.
QPoint OverlayPlacement::menuTopLeft(QSize menu, QPoint pointer, QRect screen) {
    QPoint at = pointer;
    if (at.x() + menu.width() - 1 > screen.right())
        at.setX(std::max(screen.left(), pointer.x() - menu.width() + 1));
    if (at.y() + menu.height() - 1 > screen.bottom())
        at.setY(std::max(screen.top(), screen.bottom() - menu.height() + 1));
    // For a pointer left of or above the screen.
    at.setX(std::max(at.x(), screen.left()));
    at.setY(std::max(at.y(), screen.top()));
    return at;
}

}  // namespace tarnlow::lnx
