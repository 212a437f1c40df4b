#pragma once

#include <memory>

#include "platform/linux/wayland/overlay/WaylandOverlay.h"

namespace tarnlow::lnx {

class LayerSurface;

// The overlay where the compositor offers the layer shell (wlroots compositors, KWin): a
// transparent layer surface over the whole output on the overlay layer, which takes the
// keyboard for itself alone, the menus drawn inside it. Qt gives no role to a window that
// bypasses the window manager (with QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT set), so the
// overlay's window gets the layer role just before its first buffer.
class LayerShellOverlay : public WaylandOverlay {
public:
    explicit LayerShellOverlay(std::unique_ptr<WaylandGlobals> globals);
    ~LayerShellOverlay() override;

    // Shows the overlay for a moment, taking neither keys nor input; a pop-up meanwhile ends
    // that at once.
    void prepare() override;

protected:
    void showOverlay(QScreen* screen) override;
    void hideOverlay() override;
    void overlayExposed() override;
    void overlayHidden() override;
    bool askForKeyboard() override;

private:
    void finishPreparing();

    std::unique_ptr<LayerSurface> layer_;
    // While prepare() maps the overlay: no keyboard, no input.
    bool preparing_ = false;
    // While the prepared overlay is being hidden.
    bool hidingPreparation_ = false;
};

}  // namespace tarnlow::lnx
