#pragma once

#include <memory>

#include "platform/linux/wayland/overlay/WaylandOverlay.h"

namespace tarnlow::lnx {

// The overlay where the compositor offers no layer shell (GNOME): a frameless transparent
// window the size of the screen (a full-screen one would be painted black). The top menu is
// drawn inside it, so that it can move to the pointer once that is known (Qt 6.4 cannot move a
// pop-up once shown), and the submenus are its pop-ups. Qt makes a grabbing pop-up only right
// after an input event of ours, which a pop-up opened by the hot key does not have, so the
// submenus are tooltip-typed pop-ups, placed at once but given no keys: the overlay takes the
// keys and hands them to the deepest menu shown; a choice, a press on the overlay outside the menus or the overlay losing the focus
// closes them.
//
// The overlay is a new window each time, which takes the focus where the desktop's
// focus-stealing prevention lets it: with the activation token the desktop gave `tarnlow
// popup` in XDG_ACTIVATION_TOKEN of our environment when it shows, Qt activates it with that.
class ScreenWindowOverlay : public WaylandOverlay {
public:
    explicit ScreenWindowOverlay(std::unique_ptr<WaylandGlobals> globals);
    ~ScreenWindowOverlay() override;

    // Offscreen only: the first pop-up still pays for its first window.
    void prepare() override;

protected:
    void showOverlay(QScreen* screen) override;
    void hideOverlay() override;
    void adoptMenu(QMenu* menu, bool top) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool forwarding_ = false;
};

}  // namespace tarnlow::lnx
