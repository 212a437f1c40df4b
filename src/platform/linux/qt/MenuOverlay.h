#pragma once

#include <optional>

#include <QPoint>

class QMenu;

namespace tarnlow::lnx {

// What the pop-up's menus show on where a client cannot place a window at absolute coordinates
// nor learn the pointer's position on its own (a Wayland session): a surface of ours over the
// output under the pointer, which holds the keyboard while the pop-up is open and learns where
// the pointer is, and the menus shown over it.
class MenuOverlay {
public:
    virtual ~MenuOverlay() = default;

    // Shows the overlay and returns where the top menu opens: the pointer where it is known
    // (the position asked for otherwise). The overlay moves the top menu once it learns a
    // better position.
    virtual QPoint open(QPoint requested) = 0;
    // Every menu of the pop-up, the top one first and each submenu as it is made, before it
    // first shows.
    virtual void adopt(QMenu* menu, bool top) = 0;
    // After the top menu has closed: hides the overlay, and returns once the application that
    // was in front has the keyboard back (or after a bounded wait), so that a command pressed
    // next acts on its focused widget.
    virtual void close() = 0;
    // The pointer's last position the overlay learnt, in Qt's global coordinates.
    virtual std::optional<QPoint> pointer() const = 0;
    // Where a pop-up opens now: that position, else the centre of the first screen.
    virtual QPoint startPoint() const = 0;
};

}  // namespace tarnlow::lnx
