#pragma once

#include <memory>

#include "platform/linux/wayland/overlay/WaylandOverlay.h"

namespace tarnlow::lnx {

// The overlay where the compositor offers no layer shell (GNOME): a frameless transparent
// window the size of the screen (a full-screen one would be painted black), the menus drawn
// inside it.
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
};

}  // namespace tarnlow::lnx
