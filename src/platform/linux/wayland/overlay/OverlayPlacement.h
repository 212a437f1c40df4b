#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QPoint>
#include <QRect>

namespace tarnlow::lnx {

// The pop-up overlay's arithmetic, apart from any connection to a compositor.
class OverlayPlacement {
public:
    // How the overlay is made: a layer surface where the compositor offers the layer shell
    // (wlroots compositors, KWin), else a window the size of the screen (GNOME). Chosen by the compositor's globals (their interface names).
    enum class Kind { LayerShell, ScreenWindow };
    static Kind kindFor(const std::vector<std::string>& globals);

    // The index of the screen (by geometry) that holds the point; the first screen when none
    // does, -1 when there is none.
    static int screenAt(QPoint point, const QList<QRect>& screens);

    // Where a pop-up opens before the pointer is reported: the last known position where a
    // screen still holds it, else the centre of the first screen.
    static QPoint startPoint(std::optional<QPoint> lastKnown, const QList<QRect>& screens);

    // The top-left corner of a menu of that size opened at the pointer, kept on the screen as
    // a menu opened there would be: to the left of the pointer where it does not fit to its
    // right, moved up where it does not fit below.
    static QPoint menuTopLeft(QSize menu, QPoint pointer, QRect screen);
};

}  // namespace tarnlow::lnx
